"""Prints where this interpreter looks for modules under an install prefix, relative to it.

Debian's interpreters search /usr/lib/python3/dist-packages for the system's packages and, for
everything installed under another prefix, lib/pythonX.Y/dist-packages there; their default
scheme ("posix_local") maps the interpreter's own prefix to that folder under <prefix>/local.
Other interpreters use their standard scheme for the prefix."""
import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
schemes = sysconfig.get_scheme_names()
if prefix == "/usr" and "deb_system" in schemes:
    folder = sysconfig.get_path("platlib", "deb_system", vars={"platbase": prefix, "base": prefix})
elif sysconfig.get_default_scheme() == "posix_local":
    local = sysconfig.get_path("platlib", "posix_local", vars={"platbase": "/usr", "base": "/usr"})
    folder = os.path.join(prefix, os.path.relpath(local, "/usr/local"))
else:
    folder = sysconfig.get_path("platlib", "posix_prefix", vars={"platbase": prefix, "base": prefix})
print(os.path.relpath(folder, prefix))
