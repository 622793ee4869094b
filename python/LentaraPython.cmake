# Finds the interpreter Python modules are built for and pybind11 (its targets are local to the
# folder that includes this). Debian's /usr/bin/python3 unless Python_EXECUTABLE is given: the
# one with Debian's numpy and pytest. Any CPython 3 with its development files will do; no minor
# version is named.
if(NOT DEFINED Python_EXECUTABLE)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter the modules are built for")
endif()
set(PYBIND11_FINDPYTHON ON)
find_package(Python 3 REQUIRED COMPONENTS Interpreter Development.Module)
find_package(pybind11 CONFIG REQUIRED)
