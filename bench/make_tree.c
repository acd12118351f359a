// Generates the synthetic benchmark trees:
//   make_tree big DIR    ~1,000,000 files in ~50,000 folders, 1 to 12 levels
//                        deep, some names non-ASCII, all files sparse
//   make_tree chain DIR  a chain of 2,000 nested folders, 5 files per level
//   make_tree flat DIR   1,000,000 files in one folder, all files sparse
//   make_tree huge DIR   like big, twice as large: ~2,000,000 files in
//                        ~100,000 folders
// Deterministic (fixed seed), so every run measures the same tree.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uint64_t state = 0x9E3779B97F4A7C15ull;
static uint64_t next_random(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

static const char* const stems[] = {"report", "photo", "données", "файл", "写真", "archive", "log", "çà", "data"};
static const char* const exts[] = {".txt", ".jpg", ".bin", ".log", ".mp4", ".json", ""};

static void file_name(char* out, size_t size, int i) {
  snprintf(out, size, "%s_%d%s", stems[next_random() % 9], i, exts[next_random() % 7]);
}

static off_t file_size(void) { return (off_t)(next_random() % (1u << 20)) << (next_random() % 8); }

static void make_file(int dirfd, const char* name, off_t size) {
  int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) { perror(name); exit(1); }
  if (size > 0 && ftruncate(fd, size) != 0) { perror("ftruncate"); exit(1); }
  close(fd);
}

static int make_dir(int parent, const char* name) {
  if (mkdirat(parent, name, 0755) != 0 && errno != EEXIST) { perror(name); exit(1); }
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) { perror(name); exit(1); }
  return fd;
}

static long folders_made = 0, files_made = 0;

// Fills one folder with files and recurses into sub-folders until the
// folder budget is spent.
static void fill(int dirfd, int depth, int max_depth, long* folder_budget) {
  char name[256];
  int files = 8 + (int)(next_random() % 25);  // 8..32, mean 20
  for (int i = 0; i < files; ++i) {
    file_name(name, sizeof name, i);
    make_file(dirfd, name, file_size());
    ++files_made;
  }
  if (depth >= max_depth) return;
  int subs = (int)(next_random() % 4);  // 0..3
  for (int i = 0; i < subs && *folder_budget > 0; ++i) {
    --*folder_budget;
    ++folders_made;
    snprintf(name, sizeof name, "%s-%d", depth % 3 == 0 ? "папка" : "dir", i);
    int sub = make_dir(dirfd, name);
    fill(sub, depth + 1, max_depth, folder_budget);
    close(sub);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) { fprintf(stderr, "usage: make_tree big|chain|flat|huge DIR\n"); return 2; }
  mkdir(argv[2], 0755);
  int root = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) { perror(argv[2]); return 1; }
  if (strcmp(argv[1], "chain") == 0) {
    int fd = dup(root);
    for (int level = 0; level < 2000; ++level) {
      for (int i = 0; i < 5; ++i) {
        char name[32];
        snprintf(name, sizeof name, "f%d", i);
        make_file(fd, name, 4096 * (i + 1));
        ++files_made;
      }
      int sub = make_dir(fd, "level");
      close(fd);
      fd = sub;
      ++folders_made;
    }
    close(fd);
  } else if (strcmp(argv[1], "flat") == 0) {
    // The listing of one huge folder is what strains the scanner's transient
    // memory and its progress: every name arrives in the same listing.
    char name[256];
    for (int i = 0; i < 1000000; ++i) {
      file_name(name, sizeof name, i);
      make_file(root, name, file_size());
      ++files_made;
    }
  } else if (strcmp(argv[1], "big") == 0 || strcmp(argv[1], "huge") == 0) {
    long budget = strcmp(argv[1], "huge") == 0 ? 100000 : 50000;
    // Many top-level subtrees of random depth (1..12) until the budget runs out.
    for (int top = 0; budget > 0; ++top) {
      char name[64];
      snprintf(name, sizeof name, "tree-%04d", top);
      int sub = make_dir(root, name);
      --budget;
      ++folders_made;
      fill(sub, 1, 1 + (int)(next_random() % 12), &budget);
      close(sub);
    }
  } else {
    fprintf(stderr, "make_tree: unknown shape %s\n", argv[1]);
    return 2;
  }
  printf("%ld folders, %ld files\n", folders_made, files_made);
  return 0;
}
