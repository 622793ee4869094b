// An object built with arguments and never destroyed: for the regular expressions, tables and
// paths that a thread may still use while another thread runs exit(). A static of a type with a
// destructor is destroyed by exit while the other threads run on, so each of them is one of
// these instead (as a function-local static it is built once, on first use, even when several
// threads ask at once). Its memory stays reachable until the process ends.
#pragma once

#include <new>
#include <utility>

template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args) {
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    // No destructor of its own: the object's is never run.

    T& get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(m_storage)); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }
    T& operator*() { return get(); }
    const T& operator*() const { return get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};
