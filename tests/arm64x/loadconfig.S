// The load configuration of either half of the ARM64X test DLL, written
// field by field from the documented layout of IMAGE_LOAD_CONFIG_DIRECTORY64
// (320 bytes). Built for aarch64 it is the native half's; built for arm64ec
// (ARM64EC defined) it also points at the ARM64EC metadata below and
// defines the slots that the system fills in when it loads the image. The
// linker fills in what it defines (the dynamic value relocation table's
// place, the code map, the redirection metadata...).

        .section .rdata,"dr"
        .globl  _load_config_used
        .p2align 3
_load_config_used:
        .word   320             // Size
        .word   0               // TimeDateStamp
        .hword  0, 0            // MajorVersion, MinorVersion
        .word   0, 0            // GlobalFlagsClear, GlobalFlagsSet
        .word   0               // CriticalSectionDefaultTimeout
        .xword  0, 0            // DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold
        .xword  0               // LockPrefixTable
        .xword  0, 0            // MaximumAllocationSize, VirtualMemoryThreshold
        .xword  0               // ProcessAffinityMask
        .word   0               // ProcessHeapFlags
        .hword  0, 0            // CSDVersion, DependentLoadFlags
        .xword  0               // EditList
        .xword  0               // SecurityCookie
        .xword  0, 0            // SEHandlerTable, SEHandlerCount
        .xword  0, 0            // GuardCFCheckFunctionPointer, GuardCFDispatchFunctionPointer
        .xword  0, 0            // GuardCFFunctionTable, GuardCFFunctionCount
        .word   0               // GuardFlags
        .hword  0, 0            // CodeIntegrity: Flags, Catalog
        .word   0, 0            //                CatalogOffset, Reserved
        .xword  0, 0            // GuardAddressTakenIatEntryTable, GuardAddressTakenIatEntryCount
        .xword  0, 0            // GuardLongJumpTargetTable, GuardLongJumpTargetCount
        .xword  0               // DynamicValueRelocTable
#ifdef ARM64EC
        .xword  __chpe_metadata // CHPEMetadataPointer
#else
        .xword  0               // CHPEMetadataPointer
#endif
        .xword  0               // GuardRFFailureRoutine
        .xword  0               // GuardRFFailureRoutineFunctionPointer
        .word   0               // DynamicValueRelocTableOffset
        .hword  0, 0            // DynamicValueRelocTableSection, Reserved2
        .xword  0               // GuardRFVerifyStackPointerFunctionPointer
        .word   0, 0            // HotPatchTableOffset, Reserved3
        .xword  0               // EnclaveConfigurationPointer
        .xword  0               // VolatileMetadataPointer
        .xword  0, 0            // GuardEHContinuationTable, GuardEHContinuationCount
        .xword  0, 0            // GuardXFGCheckFunctionPointer, GuardXFGDispatchFunctionPointer
        .xword  0               // GuardXFGTableDispatchFunctionPointer
        .xword  0               // CastGuardOsDeterminedFailureMode
        .xword  0               // GuardMemcpyFunctionPointer

#ifdef ARM64EC
// IMAGE_ARM64EC_METADATA, version 2: RVAs and counts.
        .globl  __chpe_metadata
        .p2align 3
__chpe_metadata:
        .word   2                                       // Version
        .rva    __hybrid_code_map                       // CodeMap
        .word   __hybrid_code_map_count                 // CodeMapCount
        .rva    __x64_code_ranges_to_entry_points       // CodeRangesToEntryPoints
        .rva    __arm64x_redirection_metadata           // RedirectionMetadata
        .rva    __os_arm64x_dispatch_call_no_redirect
        .rva    __os_arm64x_dispatch_ret
        .rva    __os_arm64x_check_call                  // __os_arm64x_dispatch_call
        .rva    __os_arm64x_check_icall                 // __os_arm64x_dispatch_icall
        .rva    __os_arm64x_check_icall_cfg             // __os_arm64x_dispatch_icall_cfg
        .rva    __arm64x_native_entrypoint              // AlternateEntryPoint
        .rva    __hybrid_auxiliary_iat                  // AuxiliaryIAT
        .word   __x64_code_ranges_to_entry_points_count // CodeRangesToEntryPointsCount
        .word   __arm64x_redirection_metadata_count     // RedirectionMetadataCount
        .rva    __os_arm64x_get_x64_information         // GetX64InformationFunctionPointer
        .rva    __os_arm64x_set_x64_information         // SetX64InformationFunctionPointer
        .rva    __arm64x_extra_rfe_table                // ExtraRFETable
        .word   __arm64x_extra_rfe_table_size           // ExtraRFETableSize
        .rva    __os_arm64x_dispatch_fptr
        .rva    __hybrid_auxiliary_iat_copy             // AuxiliaryIATCopy
        .rva    __hybrid_auxiliary_delayload_iat        // AuxiliaryDelayloadIAT
        .rva    __hybrid_auxiliary_delayload_iat_copy   // AuxiliaryDelayloadIATCopy
        .word   __hybrid_image_info_bitfield            // HybridImageInfoBitfield

// The slots the system fills in with its dispatchers.
        .data
        .p2align 3
        .globl  __os_arm64x_dispatch_call_no_redirect, __os_arm64x_dispatch_ret
        .globl  __os_arm64x_check_call, __os_arm64x_check_icall, __os_arm64x_check_icall_cfg
        .globl  __os_arm64x_get_x64_information, __os_arm64x_set_x64_information
        .globl  __os_arm64x_dispatch_fptr
__os_arm64x_dispatch_call_no_redirect:  .xword 0
__os_arm64x_dispatch_ret:               .xword 0
__os_arm64x_check_call:                 .xword 0
__os_arm64x_check_icall:                .xword 0
__os_arm64x_check_icall_cfg:            .xword 0
__os_arm64x_get_x64_information:        .xword 0
__os_arm64x_set_x64_information:        .xword 0
__os_arm64x_dispatch_fptr:              .xword 0
#endif
