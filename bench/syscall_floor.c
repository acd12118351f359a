// The system-call floor for walking a tree: openat + getdents64 + fstatat
// per entry and nothing else (no tree, no names kept, no sorting), on 1 or N
// threads sharing a folder stack. What no walker can beat on this machine.
//   syscall_floor THREADS DIR   prints files, folders and bytes
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Adds up the files, folders and bytes below one directory, using several threads. The main thread
// pushes the opened root and starts the workers; each worker pops an open folder, reads it without
// the lock, then takes the lock to add its counts and push the subfolders it opened. The stack,
// the busy count and the totals are shared under `mu`, while `root_dev` is set before the threads
// start and only read afterwards.
typedef struct { int fd; } Work;
static Work* stack = NULL;
static size_t stack_len = 0, stack_cap = 0;
static int busy = 0;
static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
static uint64_t total_files = 0, total_dirs = 0, total_bytes = 0;
static dev_t root_dev;

// Workers call this with `mu` held, since growing may move the array. Capacity goes 1024, 2048,
// 4096 and so on.
static void push(int fd) {
  if (stack_len == stack_cap) {
    stack_cap = stack_cap ? stack_cap * 2 : 1024;
    stack = realloc(stack, stack_cap * sizeof *stack);
  }
  stack[stack_len++].fd = fd;
}

static void* worker(void* arg) {
  (void)arg;
  char* buf = malloc(1 << 16);
  for (;;) {
    pthread_mutex_lock(&mu);
    while (stack_len == 0 && busy > 0) pthread_cond_wait(&cv, &mu);
    // An empty stack with nobody busy means no more folders can appear, so the walk is over.
    if (stack_len == 0) { pthread_cond_broadcast(&cv); pthread_mutex_unlock(&mu); break; }
    int fd = stack[--stack_len].fd;
    ++busy;
    pthread_mutex_unlock(&mu);

    uint64_t files = 0, bytes = 0;
    int subs[4096];
    int nsubs = 0;
    long n;
    while ((n = getdents64(fd, buf, 1 << 16)) > 0) {
      for (long pos = 0; pos < n;) {
        struct dirent64* d = (struct dirent64*)(buf + pos);
        // Advanced before the checks, so every `continue` below still moves to the next record.
        pos += d->d_reclen;
        if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
        struct stat st;
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          // Stays on the root's filesystem: mount points are neither entered nor counted.
          if (st.st_dev != root_dev) continue;
          int sub = openat(fd, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (sub >= 0) {
            if (nsubs < 4096) subs[nsubs++] = sub; else close(sub);
          }
        } else if (!S_ISLNK(st.st_mode)) {
          ++files;
          // Apparent length, not disk usage: a sparse file counts in full, and a hard-linked one
          // once per name.
          bytes += (uint64_t)st.st_size;
        }
      }
    }
    close(fd);
    pthread_mutex_lock(&mu);
    total_files += files;
    total_bytes += bytes;
    ++total_dirs;
    // Pushed in the same locked section that lowers `busy`; otherwise another worker could see an
    // empty, idle stack and quit early.
    for (int i = 0; i < nsubs; ++i) push(subs[i]);
    --busy;
    pthread_cond_broadcast(&cv);
    pthread_mutex_unlock(&mu);
  }
  free(buf);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) { fprintf(stderr, "usage: syscall_floor THREADS DIR\n"); return 2; }
  int threads = atoi(argv[1]);
  int fd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) { perror(argv[2]); return 1; }
  struct stat st;
  fstat(fd, &st);
  root_dev = st.st_dev;
  // Needs no lock, as no worker exists yet.
  push(fd);
  pthread_t t[64];
  for (int i = 0; i < threads && i < 64; ++i) pthread_create(&t[i], NULL, worker, NULL);
  for (int i = 0; i < threads && i < 64; ++i) pthread_join(t[i], NULL);
  printf("files %llu\nfolders %llu\nbytes %llu\n", (unsigned long long)total_files,
         (unsigned long long)total_dirs, (unsigned long long)total_bytes);
  return 0;
}
