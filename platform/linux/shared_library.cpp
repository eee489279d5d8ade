#include "platform/shared_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {

void* openSharedLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* findSymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void closeSharedLibrary(void* library) {
  if (library) dlclose(library);
}

std::string moduleDirectory(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return "";
  char resolved[PATH_MAX];
  std::string path;
  if (map->l_name && map->l_name[0] != '\0') {
    if (!realpath(map->l_name, resolved)) return "";
    path = resolved;
  } else {
    // The main program's map has no name of its own.
    ssize_t n = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
    if (n <= 0) return "";
    path.assign(resolved, static_cast<size_t>(n));
  }
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> sharedLibraryCandidates(const std::string& name, const void* anchor) {
  const std::string file = "lib" + name + ".so";
  std::vector<std::string> out;
  std::string dir = moduleDirectory(anchor);
  if (!dir.empty()) out.push_back(dir + "/" + file);
  // A bare name goes to the dynamic linker's search path, which has no working directory in it.
  out.push_back(file);
  return out;
}

}  // namespace platform
