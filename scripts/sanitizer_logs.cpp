// Preloaded by scripts/sanitize.sh after GCC's AddressSanitizer and
// UndefinedBehaviorSanitizer runtimes: sends UBSan's reports to the file named by
// $QUORVIA_UBSAN_LOG_PATH (a prefix, as log_path: the process id is appended).
//
// The two runtimes are separate libraries with a copy each of the code that writes
// reports, and both export __sanitizer_set_report_path. With ASan first in the
// process the dynamic linker binds every call of that name to ASan's copy, so the
// log_path of UBSAN_OPTIONS never reaches UBSan's own: its reports go to stderr,
// where a test that captures its child's stderr hides them. This library's
// constructor calls UBSan's own copy, found through dlsym on a handle of UBSan's
// runtime (which it links, so that the runtime is loaded first).
//
// UBSan still reads UBSAN_OPTIONS when it first reports, and its call with their
// log_path then moves ASan's log of that process (the file it had is left as it
// is): scripts/sanitize.sh gives UBSAN_OPTIONS a log_path of its own for ASan's
// later reports.
//
// Built by the script: g++ -shared -fPIC -fsanitize=undefined
//   -DUBSAN_RUNTIME='"<path of libubsan.so>"' sanitizer_logs.cpp
#include <dlfcn.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void own_report_path() {
    const char* path = std::getenv("QUORVIA_UBSAN_LOG_PATH");
    if (path == nullptr || *path == '\0') return;
    void* runtime = dlopen(UBSAN_RUNTIME, RTLD_LAZY | RTLD_NOLOAD);
    if (runtime == nullptr) return;
    using Setter = void (*)(const char*);
    if (auto set = reinterpret_cast<Setter>(dlsym(runtime, "__sanitizer_set_report_path"))) set(path);
    dlclose(runtime);
}

}  // namespace
