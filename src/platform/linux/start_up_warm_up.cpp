#include "platform/linux/start_up_warm_up.h"

#include <dlfcn.h>
#include <thread>
#include <type_traits>

namespace {
// The few entry points of the keyring library and its GLib that the opening needs. The library
// is loaded at run time, as the keychain library loads it, so that a machine without it starts
// as before.
struct SecretLibrary {
    using Ready = void (*)(void* source, void* result, void* data);
    void (*backendGet)(int flags, void* cancellable, Ready ready, void* data) = nullptr;
    void* (*backendGetFinish)(void* result, void** error) = nullptr;
    void* (*contextNew)() = nullptr;
    void (*contextPush)(void* context) = nullptr;
    void (*contextPop)(void* context) = nullptr;
    int (*contextIteration)(void* context, int mayBlock) = nullptr;
    void (*errorFree)(void* error) = nullptr;

    bool load() {
        void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        const auto find = [library](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        // The library stays loaded: the backend it keeps lives in it.
        return find(backendGet, "secret_backend_get") &&
               find(backendGetFinish, "secret_backend_get_finish") &&
               find(contextNew, "g_main_context_new") &&
               find(contextPush, "g_main_context_push_thread_default") &&
               find(contextPop, "g_main_context_pop_thread_default") &&
               find(contextIteration, "g_main_context_iteration") &&
               find(errorFree, "g_error_free");
    }
};

struct Opening {
    const SecretLibrary* library = nullptr;
    bool done = false;
    bool opened = false;
};
} // namespace

bool StartUpWarmUp::openSecretService() {
    SecretLibrary library;
    if (!library.load()) {
        return false;
    }
    // The library hands every later caller the backend it opened first, with its session. The
    // opening runs on a context of this thread, so that it needs nothing of the toolkit's
    // loop; the context is kept, since the backend's connection refers to it.
    void* context = library.contextNew();
    library.contextPush(context);
    Opening opening{&library};
    constexpr int openSession = 1 << 1; // SECRET_BACKEND_OPEN_SESSION
    library.backendGet(
        openSession, nullptr,
        [](void*, void* result, void* data) {
            auto* opening = static_cast<Opening*>(data);
            void* error = nullptr;
            // Kept for the whole process, as the library keeps it.
            opening->opened = opening->library->backendGetFinish(result, &error) != nullptr;
            if (error != nullptr) {
                opening->library->errorFree(error);
            }
            opening->done = true;
        },
        &opening);
    while (!opening.done) {
        library.contextIteration(context, 1);
    }
    library.contextPop(context);
    return opening.opened;
}

void StartUpWarmUp::start() {
    std::thread([] { openSecretService(); }).detach();
}
