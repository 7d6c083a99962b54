"""Builds the package `fringe` with the project's CMake build (python/CMakeLists.txt).

The version is the one CMakeLists.txt declares; CMake configures a build of the compiled
extension fringe._core alone (no tests, benchmarks or install rules) for the interpreter
running this script; the wheel holds it beside the package's Python files, typed stub and
py.typed (python/fringe/), laid out as in the build tree.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(fringe VERSION ([0-9.]+)", text)
    if not match:
        raise RuntimeError("setup.py: no 'project(fringe VERSION x.y.z' in CMakeLists.txt")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DFRINGE_BUILD_PYTHON=ON", "-DFRINGE_BUILD_CLI=ON",
            "-DFRINGE_BUILD_TESTS=OFF", "-DFRINGE_BUILD_BENCHMARKS=OFF", "-DFRINGE_INSTALL=OFF",
        ]
        try:  # pybind11's own CMake files when it is installed as a Python package
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # Debian's pybind11-dev puts them where CMake looks by itself
        subprocess.run(configure, check=True)
        jobs = str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "fringe_python",
                        "--parallel", jobs], check=True)
        built = list((build / "python" / "fringe").glob("_core*.so"))
        if len(built) != 1:
            raise RuntimeError("setup.py: the CMake build made no Python module; its configure "
                               "output above says which package is missing")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("fringe._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    packages=["fringe"],
    package_dir={"fringe": "python/fringe"},
    package_data={"fringe": ["py.typed", "__init__.pyi"]},
    zip_safe=False,
)
