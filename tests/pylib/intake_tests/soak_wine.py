"""What the soak needs to know of Wine: paths as the Windows programs see
them and back, and the temporary directory they put their homes in."""

import os
import re
import subprocess
import tempfile

from intake_tests import wine


class Wine:
    def __init__(self):
        self.prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        self.keep_server()
        self.temp = self.find_temp()

    @staticmethod
    def keep_server():
        """A wineserver that outlives the runs, and Wine's own services up,
        all started with none of the runs' pipes: the server and services
        that the first Windows program of a server starts inherit that
        program's Unix descriptors and hold its output pipes for as long as
        they live. A server that runs already is kept."""
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, env=dict(os.environ, WINEDEBUG="-all"))
        subprocess.run(["wineserver", "-p60"], **quiet)
        subprocess.run(["wine", "cmd.exe", "/c", "exit"], timeout=120, **quiet)

    @staticmethod
    def native(path):
        return wine.windows_path(path)

    def host(self, path):
        """A path a Windows program reported, as this host sees it."""
        return wine.host_path(path, self.prefix)

    def find_temp(self):
        """The temporary directory of the Windows programs. Wine takes it
        from the prefix's registry, not from the Linux environment, so the
        surest answer is a Windows program's own; the registry and the
        usual place are the fallbacks."""
        try:
            with tempfile.TemporaryFile() as shown:
                subprocess.run(["wine", "cmd.exe", "/c", "echo %TEMP%"],
                               stdin=subprocess.DEVNULL, stdout=shown,
                               stderr=subprocess.DEVNULL, timeout=120,
                               env=dict(os.environ, WINEDEBUG="-all"))
                shown.seek(0)
                text = shown.read().decode("utf-8", "replace").strip().splitlines()
            if text and re.match(r"^[A-Za-z]:\\", text[-1].strip()):
                found = self.host(text[-1].strip())
                if os.path.isdir(found):
                    return found
        except (OSError, subprocess.TimeoutExpired):
            pass
        from_registry = self.temp_from_registry()
        if from_registry and os.path.isdir(from_registry):
            return from_registry
        users = os.path.join(self.prefix, "drive_c", "users")
        for user in sorted(os.listdir(users)):
            candidate = os.path.join(users, user, "AppData", "Local", "Temp")
            if user != "Public" and os.path.isdir(candidate):
                return candidate
        raise SystemExit("soak: cannot find the temporary directory of the Wine prefix "
                         + self.prefix)

    def temp_from_registry(self):
        try:
            with open(os.path.join(self.prefix, "user.reg"), encoding="utf-8",
                      errors="replace") as f:
                text = f.read()
        except OSError:
            return None
        section = re.search(r"^\[Environment\][^\n]*\n(.*?)(?:\n\n|\n\[)", text, re.S | re.M)
        if not section:
            return None
        value = re.search(r'^"TEMP"=str\(2\):"([^"]*)"|^"TEMP"="([^"]*)"', section.group(1),
                          re.M)
        if not value:
            return None
        raw = (value.group(1) or value.group(2)).replace("\\\\", "\\")
        profile = "C:\\users\\" + os.environ.get("USER", "root")
        raw = re.sub("%USERPROFILE%", lambda _: profile, raw, flags=re.I)
        return self.host(raw)


OWN_PROCESSES = ("wineserver", "services.exe", "winedevice.exe", "plugplay.exe",
                 "svchost.exe", "rpcss.exe", "explorer.exe", "conhost.exe")


def own_process(holder):
    """Whether `holder` ("PID command line") is one of Wine's own processes."""
    words = holder.split(" ")
    program = words[1] if len(words) > 1 else ""
    name = program.replace("\\", "/").rsplit("/", 1)[-1].lower()
    return any(name.startswith(p) for p in OWN_PROCESSES)
