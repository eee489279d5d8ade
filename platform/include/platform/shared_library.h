#pragma once
// Libraries loaded at run time by name (the Windows build's LoadLibrary).
#include <string>
#include <vector>

namespace platform {

// Null when the file cannot be loaded.
void* openSharedLibrary(const std::string& path);
void* findSymbol(void* library, const char* name);
void closeSharedLibrary(void* library);

// Where to look for a library named like "ovix_dtls_sdk": beside the module that holds
// anchor, then the system library path; never the working directory.
std::vector<std::string> sharedLibraryCandidates(const std::string& name, const void* anchor);

// The folder of the executable or shared library that holds address; "" when unknown.
std::string moduleDirectory(const void* address);

}  // namespace platform
