// Checks the leak suppressions of the sanitizer build: the libraries' own one-time allocations
// (type system, GStreamer's registry and plugins, udev) must not be reported, while memory our
// code takes through those libraries and never gives back must be.
//
//   leak_probe none       uses the libraries as the SDK does and frees what it took
//   leak_probe <kind>     also drops one allocation of that kind: glib (g_malloc and friends,
//                         which GObject and GStreamer allocate through too) or udev
#include <gst/gst.h>
#include <libudev.h>
#include <stdio.h>
#include <string.h>

// Kept out of registers and the stack, so that nothing but the lost pointer ever refers to it.
static void lose(void* pointer) {
    volatile void* sink = pointer;
    (void)sink;
}

static void use_libraries(void) {
    gst_init(NULL, NULL);
    GstElement* element = gst_element_factory_make("fakesrc", NULL);
    if (element)
        gst_object_unref(element);
    struct udev* udev = udev_new();
    udev_unref(udev);
    GObject* object = g_object_new(G_TYPE_OBJECT, NULL);
    g_object_unref(object);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s none|glib|udev\n", argv[0]);
        return 2;
    }
    use_libraries();
    const char* kind = argv[1];
    if (strcmp(kind, "glib") == 0)
        lose(g_strdup_printf("lost %d", 1));
    else if (strcmp(kind, "udev") == 0)
        lose(udev_new());
    else if (strcmp(kind, "none") != 0)
        return 2;
    return 0;
}
