/* Starts a program with exactly the environment entries given, odd ones
 * included (entries without '=', empty names), which no shell can make:
 *   env_launch [-C DIR] ENTRY... -- PROGRAM ARG...
 * Under qemu-user the emulator's own QEMU_* settings are passed on too, or
 * a nested AArch64 program would not find its loader; tests ignore them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "-C") == 0) {
        if (chdir(argv[i + 1]) != 0) {
            perror("env_launch: chdir");
            return 126;
        }
        i += 2;
    }
    char** envp = calloc((size_t)argc + 64, sizeof(char*));
    int n = 0;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) envp[n++] = argv[i];
    if (i >= argc - 1) {
        fprintf(stderr, "usage: env_launch [-C DIR] ENTRY... -- PROGRAM ARG...\n");
        return 126;
    }
    for (char** e = environ; *e != NULL && n < argc + 63; ++e)
        if (strncmp(*e, "QEMU_", 5) == 0) envp[n++] = *e;
    envp[n] = NULL;
    execve(argv[i + 1], argv + i + 1, envp);
    perror("env_launch: execve");
    return 127;
}
