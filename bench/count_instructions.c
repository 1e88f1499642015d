/* SPDX-License-Identifier: MIT */
/* Counts the instructions a program executes inside one of its functions,
 * natively, by single-stepping it under ptrace: what callgrind's
 * --toggle-collect=FUNCTION counts, for code that valgrind cannot run (its
 * processor has no AVX-512). Every call of FUNCTION is counted from its
 * first instruction to its return, the functions it calls included; a
 * string instruction with a repeat prefix counts once per repetition, as
 * single-stepping and callgrind both take it. The program's own output goes
 * through; the count is printed last, as "instructions=N".
 * x86-64 Linux only; FUNCTION must be in the program's own symbol table.
 * Usage: count-instructions FUNCTION PROGRAM [ARGUMENT...] */
#define _GNU_SOURCE
#include <elf.h>
#include <errno.h>
#include <inttypes.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

static void die(const char *what)
{
  fprintf(stderr, "count-instructions: %s: %s\n", what, strerror(errno));
  exit(2);
}

/* FUNCTION's address in the program's file, from its symbol table, and
 * whether the file is position-independent. */
static uint64_t symbol_address(const char *path, const char *function, int *position_independent)
{
  FILE *file = fopen(path, "rb");
  if (!file)
    die(path);
  struct stat status;
  if (fstat(fileno(file), &status) != 0)
    die(path);
  unsigned char *image = malloc((size_t)status.st_size);
  if (!image || fread(image, 1, (size_t)status.st_size, file) != (size_t)status.st_size)
    die(path);
  fclose(file);
  const Elf64_Ehdr *header = (const Elf64_Ehdr *)image;
  if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) {
    fprintf(stderr, "count-instructions: %s is not a 64-bit ELF file\n", path);
    exit(2);
  }
  const Elf64_Shdr *sections = (const Elf64_Shdr *)(image + header->e_shoff);
  uint64_t address = 0;
  for (unsigned i = 0; i < header->e_shnum && !address; i++) {
    if (sections[i].sh_type != SHT_SYMTAB && sections[i].sh_type != SHT_DYNSYM)
      continue;
    const Elf64_Sym *symbols = (const Elf64_Sym *)(image + sections[i].sh_offset);
    const char *names = (const char *)(image + sections[sections[i].sh_link].sh_offset);
    for (size_t s = 0; s < sections[i].sh_size / sizeof *symbols; s++)
      if (ELF64_ST_TYPE(symbols[s].st_info) == STT_FUNC && symbols[s].st_value &&
          strcmp(names + symbols[s].st_name, function) == 0)
        address = symbols[s].st_value;
  }
  *position_independent = header->e_type == ET_DYN;
  free(image);
  if (!address) {
    fprintf(stderr, "count-instructions: no function %s in %s\n", function, path);
    exit(2);
  }
  return address;
}

/* Where the stopped @child has the program's file mapped from its start:
 * what a position-independent executable's addresses are counted from. */
static uint64_t load_base(pid_t child, const char *path)
{
  char *program = realpath(path, NULL);
  char maps_path[64];
  snprintf(maps_path, sizeof maps_path, "/proc/%d/maps", (int)child);
  FILE *maps = fopen(maps_path, "r");
  if (!program || !maps)
    die("finding where the program is loaded");
  char line[4096];
  uint64_t base = 0;
  while (!base && fgets(line, sizeof line, maps)) {
    uint64_t start, offset;
    int name_at = 0;
    line[strcspn(line, "\n")] = '\0';
    if (sscanf(line, "%" SCNx64 "-%*x %*s %" SCNx64 " %*s %*s %n", &start, &offset, &name_at) >= 2 &&
        name_at > 0 && offset == 0 && strcmp(line + name_at, program) == 0)
      base = start;
  }
  fclose(maps);
  free(program);
  if (!base) {
    fprintf(stderr, "count-instructions: %s is not mapped in the program\n", path);
    exit(2);
  }
  return base;
}

static int wait_for(pid_t child)
{
  int status;
  if (waitpid(child, &status, 0) != child)
    die("waitpid");
  if (WIFEXITED(status) || WIFSIGNALED(status)) {
    fprintf(stderr, "count-instructions: the program ended inside the function\n");
    exit(2);
  }
  return status;
}

static void set_breakpoint(pid_t child, uint64_t address, long original)
{
  if (ptrace(PTRACE_POKETEXT, child, (void *)address, (void *)((original & ~0xFFL) | 0xCC)) != 0)
    die("setting the breakpoint");
}

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: count-instructions FUNCTION PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  int position_independent;
  uint64_t entry = symbol_address(argv[2], argv[1], &position_independent);
  fflush(stdout);
  const pid_t child = fork();
  if (child < 0)
    die("fork");
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  wait_for(child); /* stopped at exec */
  if (position_independent)
    entry += load_base(child, argv[2]);
  errno = 0;
  const long original = ptrace(PTRACE_PEEKTEXT, child, (void *)entry, NULL);
  if (errno)
    die("reading the function's first instruction");
  set_breakpoint(child, entry, original);

  uint64_t counted = 0;
  for (;;) {
    if (ptrace(PTRACE_CONT, child, NULL, NULL) != 0)
      die("PTRACE_CONT");
    int status;
    if (waitpid(child, &status, 0) != child)
      die("waitpid");
    if (WIFEXITED(status)) {
      fflush(stdout);
      printf("instructions=%" PRIu64 "\n", counted);
      return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
      fprintf(stderr, "count-instructions: the program died of signal %d\n", WTERMSIG(status));
      return 2;
    }
    if (WSTOPSIG(status) != SIGTRAP) {
      /* Not ours: deliver it and go on. */
      if (ptrace(PTRACE_CONT, child, NULL, (void *)(long)WSTOPSIG(status)) != 0)
        die("PTRACE_CONT");
      continue;
    }
    struct user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, child, NULL, &regs) != 0)
      die("PTRACE_GETREGS");
    if (regs.rip != entry + 1)
      continue;
    /* At the breakpoint: put the instruction back, and step from the
     * function's entry until it has returned to its caller. */
    if (ptrace(PTRACE_POKETEXT, child, (void *)entry, (void *)original) != 0)
      die("removing the breakpoint");
    regs.rip = entry;
    if (ptrace(PTRACE_SETREGS, child, NULL, &regs) != 0)
      die("PTRACE_SETREGS");
    const uint64_t entry_rsp = regs.rsp;
    errno = 0;
    const uint64_t return_address = (uint64_t)ptrace(PTRACE_PEEKDATA, child, (void *)regs.rsp, NULL);
    if (errno)
      die("reading the return address");
    uint64_t rip, rsp;
    do {
      if (ptrace(PTRACE_SINGLESTEP, child, NULL, NULL) != 0)
        die("PTRACE_SINGLESTEP");
      if (WSTOPSIG(wait_for(child)) != SIGTRAP) {
        fprintf(stderr, "count-instructions: a signal inside the function\n");
        return 2;
      }
      counted++;
      rip = (uint64_t)ptrace(PTRACE_PEEKUSER, child, (void *)offsetof(struct user_regs_struct, rip),
                             NULL);
      rsp = (uint64_t)ptrace(PTRACE_PEEKUSER, child, (void *)offsetof(struct user_regs_struct, rsp),
                             NULL);
    } while (rip != return_address || rsp <= entry_rsp);
    set_breakpoint(child, entry, original);
  }
}
