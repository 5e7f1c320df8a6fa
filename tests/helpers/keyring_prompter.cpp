// The person at the keyring's window: gcr's mock prompter, which gnome-keyring asks in place
// of its own window when started with GNOME_KEYRING_TEST_PROMPTER set to the bus name printed
// on the first line. Each answer is given on standard input before the question comes:
//   delay <ms>          how long the person takes over each later question
//   password <text>     the next question is answered with this password
//   dismiss             the next question is dismissed
// The library is loaded at run time: it comes with gnome-keyring, without headers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {
using Start = const char* (*)();
using ExpectPassword = void (*)(const char* password, const char* firstProperty, ...);
using ExpectCancel = void (*)();
using SetDelay = void (*)(unsigned int msec);

template <typename Function> Function find(void* library, const char* name) {
    auto* function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) {
        std::fprintf(stderr, "keyring_prompter: %s is missing\n", name);
        std::exit(1);
    }
    return function;
}
} // namespace

int main() {
    void* library = dlopen("libgcr-base-3.so.1", RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "keyring_prompter: %s (run scripts/setup)\n", dlerror());
        return 1;
    }
    const auto start = find<Start>(library, "gcr_mock_prompter_start");
    const auto expectPassword =
        find<ExpectPassword>(library, "gcr_mock_prompter_expect_password_ok");
    const auto expectCancel =
        find<ExpectCancel>(library, "gcr_mock_prompter_expect_password_cancel");
    const auto setDelay = find<SetDelay>(library, "gcr_mock_prompter_set_delay_msec");

    const char* name = start();
    if (name == nullptr) {
        std::fprintf(stderr, "keyring_prompter: no session bus\n");
        return 1;
    }
    std::printf("%s\n", name);
    std::fflush(stdout);
    char line[1024];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        const std::string command(line);
        if (command.rfind("delay ", 0) == 0) {
            setDelay(static_cast<unsigned int>(std::strtoul(line + 6, nullptr, 10)));
        } else if (command.rfind("password ", 0) == 0) {
            expectPassword(line + 9, nullptr);
        } else if (command == "dismiss") {
            expectCancel();
        } else {
            std::fprintf(stderr, "keyring_prompter: unknown command %s\n", line);
            return 1;
        }
        std::printf("ok\n");
        std::fflush(stdout);
    }
    return 0;
}
