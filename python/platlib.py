"""Prints where this Python looks for compiled modules under an install prefix, relative to
that prefix: its default scheme's platlib with the base taken out.

Debian's default scheme, posix_local, is the one for the prefix /usr/local and writes it as
/usr + local/lib/python3.X/dist-packages; the "local/" belongs to the prefix, so it is
dropped: /usr/local + lib/python3.X/dist-packages is on Debian's sys.path.
"""
import sysconfig

get_scheme = getattr(sysconfig, "get_default_scheme", None) or sysconfig._get_default_scheme
scheme = get_scheme()
path = sysconfig.get_path("platlib", scheme, vars={"platbase": "", "base": ""}).lstrip("/")
if scheme == "posix_local" and path.startswith("local/"):
    path = path[len("local/"):]
print(path)
