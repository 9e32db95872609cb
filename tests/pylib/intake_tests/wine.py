"""Paths between this host and the Windows programs run under Wine."""
import os


def prefix():
    """The Wine prefix the programs run in."""
    return os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))


def windows_path(path):
    """A host path as a Windows program sees it: Wine maps the host's root
    to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def host_path(path, wine_prefix=None):
    """A path a Windows program reported, as this host sees it: Z: is the
    host's root, any other drive a link in the prefix's dosdevices."""
    drive, rest = path[:2].lower(), path[2:].replace("\\", "/")
    if drive == "z:":
        return rest
    devices = os.path.join(wine_prefix or prefix(), "dosdevices", drive)
    return os.path.realpath(devices) + rest
