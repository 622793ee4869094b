#!/usr/bin/python3
"""The layout of the public records, as an application compiled against the headers sees it.

  record_layout.py measure INCLUDE_DIR COMPILER WORK_DIR
prints, for every record the headers under INCLUDE_DIR/LentaraSDK define, its size, alignment
and whether it is standard-layout, then the offset of each public data member in the order of
declaration; the records sorted by name. The records are found in the debug information of a
translation unit that includes every one of those headers (abidw with all types loaded, so a
record that crosses the interface only inside a container, or not at all, is listed too); the
numbers come from a small program built against the same headers (sizeof, alignof, offsetof).

  record_layout.py compare OLD NEW
prints how the table NEW differs from OLD and answers 0 when they are the same, 4 when NEW only
adds records, and 8 when a record of OLD changed or is gone. Lines starting with '#' are notes.
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            **kwargs)
    if result.returncode != 0:
        sys.stderr.write(result.stdout)
        sys.exit("failed: " + " ".join(command))
    return result.stdout


def headers(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".h"))


def includes(folder):
    return "".join("#include <LentaraSDK/%s>\n" % name for name in headers(folder))


def records(description, folder):
    """(qualified name, public non-static data members) of each record defined under folder."""
    found = {}

    def visit(element, scope):
        for child in element:
            if child.tag == "abi-instr":
                visit(child, scope)
            elif child.tag == "namespace-decl":
                visit(child, scope + [child.get("name")])
            elif child.tag in ("class-decl", "union-decl"):
                name = "::".join(scope + [child.get("name")])
                path = os.path.realpath(child.get("filepath", ""))
                defined = child.get("is-declaration-only") != "yes"
                # Anonymous records are measured through the record that holds them.
                anonymous = child.get("is-anonymous") == "yes"
                if defined and not anonymous and path.startswith(folder + os.sep):
                    members = []
                    for member in child.findall("data-member"):
                        variable = member.find("var-decl")
                        if member.get("static") == "yes" or variable is None:
                            continue
                        if member.get("access", "public") == "public":
                            members.append(variable.get("name"))
                    found[name] = members
                for nested in child.findall("member-type"):
                    visit(nested, scope + [child.get("name")])

    visit(description.getroot(), [])
    return found


def read_table(path):
    """Record name -> its lines, in order."""
    table = {}
    with open(path) as file:
        for line in file:
            if line.startswith("#") or not line.strip():
                continue
            line = line.rstrip("\n")
            # "NAME size S align A standard-layout yes|no" or "NAME.MEMBER offset O"; a name may
            # hold spaces (LxLittleEndian<short unsigned int>).
            match = re.match(r"(.*) size \d+ align \d+ standard-layout (yes|no)$", line) or \
                re.match(r"(.*)\.\w+ offset \d+$", line)
            if not match:
                sys.exit("%s: not a line of a record table: %s" % (path, line))
            table.setdefault(match.group(1), []).append(line)
    return table


def compare(old_path, new_path):
    old, new = read_table(old_path), read_table(new_path)
    status = 0
    for name in sorted(set(old) | set(new)):
        if name not in new:
            print("record removed: %s" % name)
            status = 8
        elif name not in old:
            print("record added: %s (%s)" % (name, new[name][0]))
            status = max(status, 4)
        elif old[name] != new[name]:
            print("record changed: %s" % name)
            for line in old[name]:
                if line not in new[name]:
                    print("  - " + line)
            for line in new[name]:
                if line not in old[name]:
                    print("  + " + line)
            status = 8
    return status


def measure(include_dir, compiler, work):
    include_dir = os.path.realpath(include_dir)
    folder = os.path.join(include_dir, "LentaraSDK")
    flags = ["-std=c++17", "-I" + include_dir]

    every = os.path.join(work, "every_header.cpp")
    with open(every, "w") as source:
        source.write(includes(folder))
        # abidw reads an object only when it has a symbol table.
        source.write("int lentara_record_layout_anchor = 0;\n")
    run([compiler] + flags + ["-g", "-fno-eliminate-unused-debug-types", "-c", every, "-o",
                              every + ".o"])
    description = os.path.join(work, "every_header.abi")
    run(["abidw", "--load-all-types", "--out-file", description, every + ".o"])
    found = records(ElementTree.parse(description), folder)
    if not found:
        sys.exit("no record is defined under " + folder)

    # One function template per record: offsetof is defined for standard-layout records only,
    # so any other record prints its size and alignment and nothing more.
    functions = []
    calls = []
    for index, (name, members) in enumerate(sorted(found.items())):
        body = ['    std::printf("%%s size %%zu align %%zu standard-layout %%s\\n", "%s", sizeof(T), '
                'alignof(T), std::is_standard_layout<T>::value ? "yes" : "no");' % name]
        if members:
            body.append("    if constexpr (std::is_standard_layout<T>::value) {")
            body += ['        std::printf("%%s.%%s offset %%zu\\n", "%s", "%s", offsetof(T, %s));'
                     % (name, member, member) for member in members]
            body.append("    }")
        functions.append("template <typename T>\nvoid Layout%d() {\n%s\n}\n"
                         % (index, "\n".join(body)))
        calls.append("    Layout%d<::%s>();" % (index, name))
    program = os.path.join(work, "record_layout.cpp")
    with open(program, "w") as source:
        source.write(includes(folder))
        source.write("#include <cstddef>\n#include <cstdio>\n#include <type_traits>\n\n")
        source.write("\n".join(functions))
        source.write("\nint main() {\n" + "\n".join(calls) + "\n}\n")
    run([compiler] + flags + ["-Wall", "-Wextra", "-Werror", program, "-o", program + ".out"])
    sys.stdout.write(run([program + ".out"]))


if len(sys.argv) == 5 and sys.argv[1] == "measure":
    measure(*sys.argv[2:5])
elif len(sys.argv) == 4 and sys.argv[1] == "compare":
    sys.exit(compare(*sys.argv[2:4]))
else:
    sys.exit(__doc__)
