/* A 32-bit probe, without the C library: makes a pair of Unix stream sockets through socketcall,
   the i386 gate whose arguments lie in memory. Exits 1 when the call is refused, 0 when it
   went through. */
void _start(void) {
    int paire[2];
    unsigned long args[4] = {1 /* AF_UNIX */, 1 /* SOCK_STREAM */, 0, (unsigned long)paire};
    int r;
    __asm__ volatile("int $0x80"
                     : "=a"(r)
                     : "a"(102 /* socketcall */), "b"(8 /* SYS_SOCKETPAIR */), "c"(args)
                     : "memory");
    int code = r < 0 ? 1 : 0;
    __asm__ volatile("int $0x80" ::"a"(1 /* exit */), "b"(code));
    for (;;) {
    }
}
