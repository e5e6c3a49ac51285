# 32-bit Linux (i386) with the host's g++ -m32 (Debian's g++-multilib). This
# machine's kernel runs no 32-bit programs, so every one of them, the tests
# included, runs under user-mode emulation (Debian's qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
# The programs linked statically: under user-mode emulation a program's
# start runs the dynamic loader as emulated code, a third of a short run of
# the command, which the checks start thousands of times. The code tested
# is the same. (glibc warns of getpwuid and dlopen in a static program:
# they load this machine's i386 libraries, of the same glibc.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
find_program(QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386})
# pkg-config answers for the i386 libraries, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
