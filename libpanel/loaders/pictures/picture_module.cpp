#include "libpanel/loaders/pictures/picture_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The module's path from the folder of the program that runs, as CMake sets it for the build
// tree (build/bin to build/LIBDIR/panelpush) and the installed tree (bin to LIBDIR/panelpush
// under the same prefix) alike: "../lib/x86_64-linux-gnu/panelpush/panelpush-pictures.so".
constexpr const char* MODULE_FROM_PROGRAM = PANEL_PICTURE_MODULE_FROM_PROGRAM;

constexpr const char* PARENT = "../";

// Takes the last part off a path: "/usr/bin" becomes "/usr", "/usr" becomes "" (the root).
void drop_last_part(std::string& path) {
    const std::size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
}

// The folder of the running program: the kernel's record of the file it runs, with every
// link resolved, never argv[0] or PATH. False with the reason when it cannot be read.
bool program_folder(std::string& folder, DecoderReason& reason) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length < 0 || length >= static_cast<ssize_t>(sizeof path)) {
        std::snprintf(reason.text, sizeof reason.text, "the running program's path cannot be read: %s",
                      length < 0 ? std::strerror(errno) : "it is too long");
        return false;
    }
    folder.assign(path, static_cast<std::size_t>(length));
    drop_last_part(folder);
    return true;
}

// The module's path: each leading "../" of MODULE_FROM_PROGRAM takes the folder's last
// part off, so that messages name the path plainly (the folder holds no links that could
// make that differ from what the kernel would resolve).
std::string module_path(std::string folder) {
    const char* rest = MODULE_FROM_PROGRAM;
    const std::size_t parent_length = std::strlen(PARENT);
    while (std::strncmp(rest, PARENT, parent_length) == 0 && !folder.empty()) {
        drop_last_part(folder);
        rest += parent_length;
    }
    return folder + "/" + rest;
}

// The dynamic loader's last error, which names the module's path.
void loader_reason(const char* what, DecoderReason& reason) {
    const char* error = dlerror();
    std::snprintf(reason.text, sizeof reason.text, "its picture module %s: %s", what,
                  error != nullptr ? error : "no reason given");
}

const PictureDecoder* load_decoder(DecoderReason& reason) {
    std::string folder;
    if (!program_folder(folder, reason)) return nullptr;
    const std::string path = module_path(folder);
    // Never closed: libvips keeps threads and an exit handler of its own in the process.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        loader_reason("cannot be opened", reason);
        return nullptr;
    }
    const auto* decoder = static_cast<const PictureDecoder*>(dlsym(module, PICTURE_DECODER_ENTRY));
    if (decoder == nullptr) {
        loader_reason("cannot be used", reason);
        return nullptr;
    }
    if (decoder->version != PICTURE_DECODER_VERSION) {
        std::snprintf(reason.text, sizeof reason.text, "its picture module %s is of version %d, not %d", path.c_str(),
                      decoder->version, PICTURE_DECODER_VERSION);
        return nullptr;
    }
    return decoder;
}

}  // namespace

const PictureDecoder* open_picture_decoder(DecoderReason& reason) {
    static bool tried = false;
    static const PictureDecoder* decoder = nullptr;
    static DecoderReason failure = {};
    if (!tried) {
        decoder = load_decoder(failure);
        tried = true;
    }
    if (decoder == nullptr) reason = failure;
    return decoder;
}
