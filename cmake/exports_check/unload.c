/* Loads the library named on the command line, unloads it, and exits 0
   only when it is gone from the process: a symbol the loader must keep
   (STB_GNU_UNIQUE, for one) would pin it. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  if (!dlsym(handle, "_ZN4vexa7versionEv")) {
    fprintf(stderr, "vexa::version is not exported\n");
    return 1;
  }
  dlclose(handle);
  if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD)) {
    fprintf(stderr, "%s is still loaded after dlclose\n", argv[1]);
    return 1;
  }
  return 0;
}
