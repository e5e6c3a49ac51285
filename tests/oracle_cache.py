"""What an independent tool answered, kept by the bytes it was given.

The native, i386 and sanitizer suites of one tree hand dlltool, llvm-nm,
llvm-readobj and objdump the same inputs whenever the command's outputs are
the same; their answers are kept under VANTREL_ORACLE_CACHE (unset: nothing
is kept) and read back. A key holds the tool's identity (its resolved path,
size and time) and every byte it reads, so that an output of ours that
differs, or another version of a tool, is always asked afresh.

    remembered("dlltool-symbols", [tool_identity(dlltool), arch, text], compute)
"""

import hashlib
import os
import pickle
import shutil
import threading

_directory = os.environ.get("VANTREL_ORACLE_CACHE") or None


def tool_identity(tool):
    """The tool's resolved path, size and modification time."""
    path = os.path.realpath(shutil.which(tool) or tool)
    status = os.stat(path)
    return f"{path}:{status.st_size}:{status.st_mtime_ns}"


def file_identity(path):
    """A file's path, size and modification time: for installed files,
    which nothing here rewrites."""
    status = os.stat(path)
    return f"{os.path.realpath(path)}:{status.st_size}:{status.st_mtime_ns}"


def remembered(kind, parts, compute):
    """compute()'s answer, kept under kind and the hash of parts (bytes or
    str), or read back from where it was kept."""
    return remembered_each(kind, [parts], lambda missing: [compute()])[0]


def remembered_each(kind, parts_of_each, compute_missing):
    """The answers for several lists of parts, as remembered() keeps them:
    compute_missing(indices) answers, in one go, those of the lists at
    those indices that are not kept yet (a tool run once for many inputs)."""
    if _directory is None:
        return compute_missing(list(range(len(parts_of_each))))
    paths = [_path(kind, parts) for parts in parts_of_each]
    answers, missing = [], []
    for index, path in enumerate(paths):
        try:
            with open(path, "rb") as kept:
                answers.append(pickle.load(kept))
        except FileNotFoundError:
            answers.append(None)
            missing.append(index)
    if missing:
        for index, value in zip(missing, compute_missing(missing), strict=True):
            answers[index] = value
            _keep(paths[index], value)
    return answers


def _path(kind, parts):
    digest = hashlib.sha256()
    for part in [kind, *parts]:
        data = part if isinstance(part, bytes) else str(part).encode("utf-8", "surrogateescape")
        # Each part's length first: no two lists of parts hash alike.
        digest.update(len(data).to_bytes(8, "little"))
        digest.update(data)
    return os.path.join(_directory, kind, digest.hexdigest())


def _keep(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Written whole, then renamed: a suite that runs beside this one reads
    # a complete answer or none.
    partial = f"{path}.{os.getpid()}.{threading.get_ident()}"
    with open(partial, "wb") as kept:
        pickle.dump(value, kept)
    os.replace(partial, path)
