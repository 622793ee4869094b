// Move-only owners for the GStreamer objects of the capture pipelines: each holds one strong
// reference from the moment the call that made the object returns, so no error path has to
// remember an unref.
#pragma once

#include <utility>

#include <gst/gst.h>

namespace gsthandle_detail {
// GstObject types (elements).
template <typename T>
void UnrefObject(T* object) {
    gst_object_unref(object);
}
// The mini objects have their own unref.
inline void UnrefObject(GstCaps* caps) {
    gst_caps_unref(caps);
}
inline void UnrefObject(GstSample* sample) {
    gst_sample_unref(sample);
}
}  // namespace gsthandle_detail

template <typename T>
class GstHandle {
public:
    GstHandle() = default;
    // Takes over the reference `object` carries (a full reference, not a floating one: use
    // AdoptFloating for freshly made elements).
    explicit GstHandle(T* object) : m_object(object) {}
    ~GstHandle() { reset(); }

    GstHandle(const GstHandle&) = delete;
    GstHandle& operator=(const GstHandle&) = delete;
    GstHandle(GstHandle&& other) noexcept : m_object(other.release()) {}
    GstHandle& operator=(GstHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    // Owns an object returned with a floating reference (gst_element_factory_make and the like):
    // the reference is sunk so that adding the object to a bin later takes a reference of its
    // own instead of stealing ours.
    static GstHandle AdoptFloating(T* object) {
        if (object != nullptr) {
            gst_object_ref_sink(object);
        }
        return GstHandle(object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Gives the reference up without dropping it.
    T* release() { return std::exchange(m_object, nullptr); }
    void reset(T* object = nullptr) {
        T* old = std::exchange(m_object, object);
        if (old != nullptr) {
            gsthandle_detail::UnrefObject(old);
        }
    }

private:
    T* m_object = nullptr;
};

using GstElementHandle = GstHandle<GstElement>;
using GstCapsHandle = GstHandle<GstCaps>;
using GstSampleHandle = GstHandle<GstSample>;

// Makes an element from its factory; an empty handle when the factory is missing or fails.
inline GstElementHandle MakeElement(const char* factory, const char* name) {
    return GstElementHandle::AdoptFloating(gst_element_factory_make(factory, name));
}

// A buffer mapped for reading while the object lives.
class GstBufferReadMap {
public:
    explicit GstBufferReadMap(GstBuffer* buffer) : m_buffer(buffer) {
        m_mapped = gst_buffer_map(buffer, &m_info, GST_MAP_READ);
    }
    ~GstBufferReadMap() {
        if (m_mapped) {
            gst_buffer_unmap(m_buffer, &m_info);
        }
    }
    GstBufferReadMap(const GstBufferReadMap&) = delete;
    GstBufferReadMap& operator=(const GstBufferReadMap&) = delete;

    bool mapped() const { return m_mapped; }
    const guint8* data() const { return m_info.data; }
    gsize size() const { return m_info.size; }

private:
    GstBuffer* m_buffer;
    GstMapInfo m_info = GST_MAP_INFO_INIT;
    bool m_mapped = false;
};
