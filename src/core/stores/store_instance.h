#pragma once

#include <memory>

// Gives a store its process-wide instance, made on first use; tests drop it between cases.
template <typename T> class StoreInstance {
public:
    static T& instance() {
        auto& made = slot();
        if (!made) {
            made.reset(new T);
        }
        return *made;
    }
    static void resetInstance() { slot().reset(); }

private:
    static std::unique_ptr<T>& slot() {
        static std::unique_ptr<T> made;
        return made;
    }
};
