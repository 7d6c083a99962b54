# The Python module as a pip user gets it: a wheel made from the source tree with
# `python -m build --no-isolation --wheel`, installed into a fresh virtual environment that
# sees the system's packages (numpy, pytest), where the module's own tests pass. The
# installed metadata names the version, the licence and numpy as a dependency, and the
# package holds its Python files, typed stub and py.typed beside the compiled part.
#
#   cmake -DPYTHON=<interpreter> -DSOURCE_DIR=<fringe source> -DWORK=<scratch folder>
#         -DTOOL=<the built fringe program> -P check_wheel.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var PYTHON SOURCE_DIR WORK TOOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_wheel: -D${var}= is required")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY "${WORK}")
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "check_wheel: '${command}' failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# A copy of the tree without its build folders, so that the wheel's build starts clean.
file(COPY "${SOURCE_DIR}/" DESTINATION "${WORK}/source"
     PATTERN ".git" EXCLUDE PATTERN "build" EXCLUDE PATTERN "dist" EXCLUDE)
run("${PYTHON}" -m build --no-isolation --wheel --outdir "${WORK}/dist" "${WORK}/source")
file(GLOB wheels "${WORK}/dist/fringe-*.whl")
list(LENGTH wheels count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "check_wheel: the build made ${count} wheels: ${wheels}")
endif()

run("${PYTHON}" -m venv --system-site-packages "${WORK}/venv")
set(venv_python "${WORK}/venv/bin/python")
run("${venv_python}" -m pip install --no-index --no-deps "${wheels}")
run("${venv_python}" -c [=[
import importlib.metadata as m, os, fringe
d = m.distribution("fringe")
assert d.metadata["License"] == "MIT", d.metadata["License"]
assert any(r.startswith("numpy") for r in d.requires), d.requires
here = os.path.dirname(fringe.__file__)
for name in ("__init__.pyi", "py.typed", "_minimize.py", "_tool.py", "_records.py"):
    assert os.path.isfile(os.path.join(here, name)), (name, os.listdir(here))
assert "venv" in fringe.__file__, fringe.__file__
print(d.version)
]=])
string(STRIP "${run_output}" version)
file(READ "${SOURCE_DIR}/CMakeLists.txt" lists)
if(NOT lists MATCHES "project\\(fringe VERSION ${version}[ \n]")
  message(FATAL_ERROR "check_wheel: the wheel's version ${version} is not the project's")
endif()

# The module's tests, against the installed module only.
set(ENV{PYTHONPATH} "")
set(ENV{FRINGE_TOOL} "${TOOL}")
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
run("${venv_python}" -m pytest -q -p no:cacheprovider "${SOURCE_DIR}/python/tests")
message(STATUS "check_wheel: fringe ${version}\n${run_output}")
