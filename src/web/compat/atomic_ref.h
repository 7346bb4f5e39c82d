#pragma once
// Emscripten 3.1.6's C++ library predates std::atomic_ref, which the core
// uses for the module's global-volume byte. The browser build force-includes
// this stand-in: the loads and stores the core needs, with the compiler's
// atomic built-ins. Nothing here when the library has its own.
#include <atomic>

#if !defined(__cpp_lib_atomic_ref)
namespace std {

template <class T>
class atomic_ref {
public:
    explicit atomic_ref(T& object) noexcept : object_(&object) {}
    T load(memory_order order = memory_order_seq_cst) const noexcept
    {
        return __atomic_load_n(object_, static_cast<int>(order));
    }
    void store(T value, memory_order order = memory_order_seq_cst) const noexcept
    {
        __atomic_store_n(object_, value, static_cast<int>(order));
    }

private:
    T* object_;
};

} // namespace std
#endif
