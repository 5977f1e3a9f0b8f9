/* What asking for the CIB's version costs, two ways: through Pacemaker's
 * libcib over the CIB manager's IPC (loaded with dlopen, so the resident
 * memory it adds can be read before and after), or by running
 * `cibadmin -Q -n`. Prints the client's CPU per query, the CIB manager's
 * (when its pid is given) and, for libcib, the resident memory added.
 *
 *   cib_version_cost libcib|cibadmin COUNT [CIB_MANAGER_PID]
 *
 * Needs pacemaker-dev's headers (the benchmark only; the exporter does not link libcib):
 *   gcc -O2 -I/usr/include/pacemaker $(pkg-config --cflags pacemaker-cib) \
 *       -o cib_version_cost bench/cib_version_cost.c -ldl */
#include <dlfcn.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <crm/cib.h>

extern char** environ;

static long rss_kb(void) {
  FILE* f = fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  while (f && fgets(line, sizeof line, f)) {
    if (strncmp(line, "VmRSS:", 6) == 0) kb = strtol(line + 6, NULL, 10);
  }
  if (f) fclose(f);
  return kb;
}

static double cpu_of(int who) {
  struct rusage u;
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

/* utime + stime of another process, in seconds. */
static double cpu_of_pid(const char* pid) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char* p = strrchr(buf, ')');
  unsigned long ut = 0, st = 0;
  if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) != 2) return -1;
  return (double)(ut + st) / sysconf(_SC_CLK_TCK);
}

static int by_libcib(int count) {
  long before = rss_kb();
  void* lib = dlopen("libcib.so.27", RTLD_NOW);
  void* common = dlopen("libcrmcommon.so.34", RTLD_NOW);
  if (!lib || !common) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  cib_t* (*make)(void) = (cib_t * (*)(void)) dlsym(lib, "cib_new");
  void (*drop)(cib_t*) = (void (*)(cib_t*))dlsym(lib, "cib_delete");
  const char* (*value)(const xmlNode*, const char*) =
      (const char* (*)(const xmlNode*, const char*))dlsym(common, "crm_element_value");
  void (*free_xml)(xmlNode*) = (void (*)(xmlNode*))dlsym(common, "free_xml");
  long loaded = rss_kb();
  double start = cpu_of(RUSAGE_SELF);
  int failures = 0;
  const char* last = "";
  for (int i = 0; i < count; ++i) {
    /* A connection per query, as a scrape would make one without keeping it. */
    cib_t* cib = make();
    int rc = cib->cmds->signon(cib, "cib_version_cost", cib_query);
    if (rc == pcmk_ok) {
      xmlNode* out = NULL;
      rc = cib->cmds->query(cib, NULL, &out, cib_scope_local | cib_sync_call | cib_no_children);
      if (rc == pcmk_ok && out) {
        static char seen[64];
        snprintf(seen, sizeof seen, "%s.%s.%s", value(out, "admin_epoch"), value(out, "epoch"),
                 value(out, "num_updates"));
        last = seen;
      }
      if (out) free_xml(out);
      cib->cmds->signoff(cib);
    }
    if (rc != pcmk_ok) {
      if (!failures) fprintf(stderr, "query failed: %s (%d)\n", strerror(rc < 0 ? -rc : rc), rc);
      ++failures;
    }
    drop(cib);
  }
  double cpu = cpu_of(RUSAGE_SELF) - start;
  printf("libcib: %d queries, %d failed, version %s, client CPU %.3f ms/query, RSS %ld kB -> %ld kB loaded -> %ld kB used\n",
         count, failures, last, 1000 * cpu / count, before, loaded, rss_kb());
  return failures ? 1 : 0;
}

static int by_cibadmin(int count) {
  char* argv[] = {"cibadmin", "-Q", "-n", NULL};
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", 1, 0);
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, "/usr/sbin/cibadmin", &io, NULL, argv, environ) != 0 || waitpid(pid, &status, 0) < 0 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (!failures) fprintf(stderr, "cibadmin failed: status %d\n", status);
      ++failures;
    }
  }
  printf("cibadmin: %d queries, %d failed, child CPU %.3f ms/query\n", count, failures,
         1000 * cpu_of(RUSAGE_CHILDREN) / count);
  return failures ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s libcib|cibadmin COUNT [CIB_MANAGER_PID]\n", argv[0]);
    return 2;
  }
  int count = atoi(argv[2]);
  if (count < 1 || count > 100000) return 2;
  double server = argc > 3 ? cpu_of_pid(argv[3]) : -1;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  int rc = strcmp(argv[1], "libcib") == 0 ? by_libcib(count) : by_cibadmin(count);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  if (argc > 3) printf("  CIB manager CPU %.3f ms/query\n", 1000 * (cpu_of_pid(argv[3]) - server) / count);
  printf("  wall %.3f ms/query\n", ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / count);
  return rc;
}
