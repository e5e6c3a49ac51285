/* Identifiers shared by the resource script and the window's code. */
#pragma once

#define IDI_VANTREL 1
/* The toolbar's pictures at 32, 40, 48 and 64 pixels. */
#define IDB_TOOLBAR32 100
#define IDB_TOOLBAR40 103
#define IDB_TOOLBAR48 104
#define IDB_TOOLBAR64 105
#define IDA_MAIN 101
#define IDD_INPUTBOX 102

#define IDC_INPUTPROMPT 1001
#define IDC_INPUTEDIT 1002

/* Toolbar commands, also given by Alt with the underlined letter. */
#define IDC_GETFUNCTIONS 40001
#define IDC_FIND 40002
#define IDC_NEXT 40003
#define IDC_ABOUT 40004
#define IDC_EXIT 40005

/* The list's Copy commands: Ctrl+C and its context menu. */
#define IDC_COPYROW 40006
#define IDC_COPYNAME 40007
#define IDC_COPYUNDECORATED 40008
#define IDC_COPYFORWARDER 40009
/* The list's switches: names undecorated (also Ctrl+U), exports by ordinal
   only, an ARM64X image's EC view (also Ctrl+E). */
#define IDC_UNDECORATED 40010
#define IDC_ORDINALONLY 40011
#define IDC_ECVIEW 40012
