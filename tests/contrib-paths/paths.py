#!/usr/bin/python3
"""Every Windows path that contrib's files name, held against what the
packages install.

  paths.py LAYOUT.cmake CONTRIB_DIR PACKAGE.msi...

Each package's File, Component and Directory tables (msiinfo export) give
its files' full paths on the systems it installs on: the x86 package on
32-bit Windows (Program Files) and on 64-bit Windows (Program Files (x86)),
the x64 package on 64-bit Windows; the files its custom actions make
([INSTALLDIR]... in the CustomAction table, e.g. bin\\zqmon.toml) count
too. A path in contrib that is below the install folder, or names a file
that a package installs, must be one that some package installs (a file,
or a folder holding one); every command line (not a comment, not a README)
that calls zqmon.exe must name it at layout.cmake's path. Each package
must also put zqmon.exe's folder on the PATH (its Environment table).

Prints each fault as FILE:LINE: what, and exits 1; or a summary, exit 0.
"""
import os
import re
import subprocess
import sys

problems = []


def problem(text):
    problems.append(text)


def cmake_var(text, name):
    m = re.search(r'^set\(' + name + r' "([^"]*)"\)', text, re.M)
    if not m:
        sys.exit(f"layout: no set({name} ...)")
    return m.group(1)


def table(msi, name):
    out = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True,
                         check=True).stdout.replace("\r", "")
    lines = out.split("\n")
    cols = lines[0].split("\t")
    return [dict(zip(cols, line.split("\t"))) for line in lines[3:] if line]


def long_name(default_dir):
    target = default_dir.split(":")[0]  # target:source
    return target.split("|")[-1]  # short|long


def package_files(msi):
    """{system: (files, folders, path_folders)} for each system the package
    installs on; paths lower case, backslashes."""
    info = subprocess.run(["msiinfo", "suminfo", msi], capture_output=True, text=True,
                          check=True).stdout
    x64 = re.search(r"^Template: x64;", info, re.M) is not None
    systems = {"64-bit Windows": {"ProgramFiles64Folder": r"C:\Program Files",
                                  "ProgramFilesFolder": r"C:\Program Files (x86)",
                                  "System64Folder": r"C:\Windows\System32",
                                  "SystemFolder": r"C:\Windows\SysWOW64"}}
    if not x64:
        systems["32-bit Windows"] = {"ProgramFilesFolder": r"C:\Program Files",
                                     "SystemFolder": r"C:\Windows\System32"}
    dirs = {r["Directory"]: r for r in table(msi, "Directory")}
    comps = {r["Component"]: r["Directory_"] for r in table(msi, "Component")}
    files = table(msi, "File")
    actions = table(msi, "CustomAction")
    env = table(msi, "Environment")
    result = {}
    for system, roots in systems.items():
        def path_of(d, seen=()):
            if d in roots:
                return roots[d]
            if d == "TARGETDIR" or d not in dirs or d in seen:
                return "C:"
            row = dirs[d]
            parent = path_of(row["Directory_Parent"], seen + (d,)) if row["Directory_Parent"] else "C:"
            name = long_name(row["DefaultDir"])
            return parent if name in (".", "SourceDir") else parent + "\\" + name
        installed = {path_of(comps[f["Component_"]]) + "\\" + long_name(f["FileName"]) for f in files}
        installdir = path_of("INSTALLDIR")
        for a in actions:
            for m in re.finditer(r"\[INSTALLDIR\]([^|\[\]]+\.\w+)", a.get("Target", "")):
                installed.add(installdir + "\\" + m.group(1))
        folders = set()
        for f in installed:
            parts = f.split("\\")
            for i in range(2, len(parts)):
                folders.add("\\".join(parts[:i]))
        on_path = set()
        for e in env:
            if e["Name"].lstrip("=-+!*").upper() == "PATH":
                for part in e["Value"].split(";"):
                    if part.startswith("[INSTALLDIR]"):
                        on_path.add((installdir + "\\" + part[len("[INSTALLDIR]"):]).lower())
        result[f"{os.path.basename(msi)} on {system}"] = (
            {p.lower() for p in installed}, {p.lower() for p in folders}, on_path)
    return result


# A Windows path: a drive, then segments of what a file name may hold.
PATH = re.compile(r"[A-Za-z]:\\(?:[^\\\n\"'`<>|*?;,]+\\)*[^\\\n\"'`<>|*?;,]*")
FILE_END = re.compile(r"^(.*?\.(?:exe|dll|sys|toml|example|h|lib|pdb|cmake|a))(?![\w.])", re.I)


def paths_in(line):
    """The Windows paths of a line: a file path ends at its file name's
    extension; a folder path at the end of its last word."""
    line = line.replace("\\\\", "\\")  # escaped in Icinga's strings
    for m in PATH.finditer(line):
        text = m.group(0)
        parts = text.split("\\")
        kept = []
        for part in parts:
            f = FILE_END.match(part)
            if f:
                kept.append(f.group(1))
                break
            kept.append(part)
        else:
            # a folder: its last segment ends at the first blank not
            # followed by more of a known folder name ("Program Files (x86)")
            last = kept[-1]
            if not re.fullmatch(r"Program Files(?: \(x86\))?", last.strip()):
                kept[-1] = re.split(r"\s", last.strip(), maxsplit=1)[0].rstrip(".:)")
        yield "\\".join(kept).rstrip("\\")


def is_comment(line):
    return re.match(r"\s*(#|/\*|\*|//|;)", line) is not None


def main():
    layout_path, contrib = sys.argv[1], sys.argv[2]
    msis = sys.argv[3:]
    if not msis:
        sys.exit("no package given")
    with open(layout_path, encoding="utf-8") as f:
        layout = f.read()
    folder = cmake_var(layout, "ZQ_PACKAGE_FOLDER")
    zqmon_rel = cmake_var(layout, "ZQ_PACKAGE_ZQMON").replace("/", "\\")
    zqmon = rf"C:\Program Files\{folder}\{zqmon_rel}"
    zqmon_name = zqmon_rel.split("\\")[-1].lower()

    packages = {}
    for msi in msis:
        packages.update(package_files(msi))
    names = {p.split("\\")[-1] for files, _, _ in packages.values() for p in files}
    for where, (files, _, on_path) in packages.items():
        exe = [p for p in files if p.endswith("\\" + zqmon_name) and p.startswith("c:\\program files")]
        if not exe:
            problem(f"{where}: installs no {zqmon_name}")
        elif not {e.rsplit("\\", 1)[0] for e in exe} & on_path:
            problem(f"{where}: {exe[0].rsplit(chr(92), 1)[0]} is not on its PATH ({sorted(on_path)})")
    if not any(zqmon.lower() in files for files, _, _ in packages.values()):
        problem(f"layout.cmake: no package installs {zqmon}")

    count = 0
    for root, _, entries in os.walk(contrib):
        for entry in sorted(entries):
            path = os.path.join(root, entry)
            rel = os.path.relpath(path, os.path.dirname(os.path.abspath(contrib)))
            try:
                with open(path, encoding="utf-8") as f:
                    lines = f.read().split("\n")
            except UnicodeDecodeError:
                continue
            readme = entry.lower().endswith(".md")
            for n, line in enumerate(lines, 1):
                for p in paths_in(line):
                    low = p.lower()
                    ours = f"\\{folder.lower()}\\" in low + "\\" or low.split("\\")[-1] in names
                    if not ours:
                        continue
                    count += 1
                    if not any(low in files or low in folders for files, folders, _ in packages.values()):
                        problem(f"{rel}:{n}: {p} is installed by no package")
                    elif (low.endswith("\\" + zqmon_name) and not readme and not is_comment(line)
                          and low != zqmon.lower()):
                        problem(f"{rel}:{n}: calls {p}, not {zqmon} (packaging/layout.cmake)")
    for p in problems:
        print(p)
    if not problems:
        print(f"{count} paths in {contrib} installed by {', '.join(sorted(packages))}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
