/* A 32-bit probe, without the C library (none is installed for that ABI here): pushes one
   byte into its terminal with TIOCSTI through the i386 system call gate. Exits 1 when the
   call is refused (EPERM), 3 when its input is not a terminal, 0 when it went through. */
void _start(void) {
    char c = 'x';
    int r;
    __asm__ volatile("int $0x80" : "=a"(r) : "a"(54 /* ioctl */), "b"(0), "c"(0x5412 /* TIOCSTI */),
                     "d"(&c) : "memory");
    int code = r == -1 ? 1 : r == -25 ? 3 : 0;
    __asm__ volatile("int $0x80" ::"a"(1 /* exit */), "b"(code));
    for (;;) {
    }
}
