# Every dependency is a Debian package found through CMake config files or pkg-config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)

# The oldest GStreamer the capture pipelines are made for: an older one fails here, not at run time.
set(LENTARA_GSTREAMER_MINIMUM 1.20)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET
  gstreamer-1.0>=${LENTARA_GSTREAMER_MINIMUM} gstreamer-app-1.0>=${LENTARA_GSTREAMER_MINIMUM}
  gstreamer-video-1.0>=${LENTARA_GSTREAMER_MINIMUM}
  gstreamer-allocators-1.0>=${LENTARA_GSTREAMER_MINIMUM})
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
find_package(RapidJSON REQUIRED)  # header-only; the headers are under the system include path
find_package(nlohmann_json 3 REQUIRED)  # header-only too (nlohmann/json.hpp), for the legacy profiles
