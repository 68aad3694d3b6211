"""A host of the C API in Python through ctypes: reads, matches and converts
the clip named on the command line into the folder named after it, with a
progress callback. Exits 0 when all went as vexa/vexa.h promises."""
import ctypes
import os
import sys
import threading

library_path, clip, folder = sys.argv[1:4]
vexa = ctypes.CDLL(library_path)

FINISHED = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                            ctypes.c_char_p)
PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_double,
                            ctypes.c_double, ctypes.c_double, ctypes.c_double)


class Callbacks(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("finished", FINISHED), ("progress", PROGRESS),
                ("user", ctypes.c_void_p)]


vexa.vexa_version.restype = ctypes.c_char_p
vexa.vexa_converter_new.restype = ctypes.c_void_p
vexa.vexa_converter_new.argtypes = [ctypes.POINTER(Callbacks)]
for name in ("vexa_converter_free", "vexa_read", "vexa_start_match", "vexa_start_conversion",
             "vexa_status", "vexa_progress", "vexa_final_file", "vexa_error_string"):
    getattr(vexa, name).argtypes = None
vexa.vexa_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
vexa.vexa_start_match.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
vexa.vexa_start_conversion.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
vexa.vexa_status.argtypes = [ctypes.c_void_p]
vexa.vexa_progress.argtypes = [ctypes.c_void_p]
vexa.vexa_progress.restype = ctypes.c_double
vexa.vexa_final_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
vexa.vexa_final_file.restype = ctypes.c_size_t
vexa.vexa_converter_free.argtypes = [ctypes.c_void_p]

ended = []
fractions = []
changed = threading.Condition()


def on_finished(user, converter, event, code, reason):
    with changed:
        ended.append((event, code, reason.decode()))
        changed.notify_all()


def on_progress(user, converter, fraction, fps, speed, left):
    fractions.append(fraction)


finished_callback = FINISHED(on_finished)  # kept alive while the converter lives
progress_callback = PROGRESS(on_progress)
callbacks = Callbacks(ctypes.sizeof(Callbacks), finished_callback, progress_callback, None)
converter = vexa.vexa_converter_new(ctypes.byref(callbacks))


def wait_for(count):
    with changed:
        changed.wait_for(lambda: len(ended) >= count, timeout=120)
    return ended[count - 1] if len(ended) >= count else None


problems = []
if not vexa.vexa_version():
    problems.append("no version")
if vexa.vexa_read(converter, clip.encode()) != 0:
    problems.append("read failed: %s" % (ended,))
vexa.vexa_start_match(converter, b"mkv")
if wait_for(2) != (2, 0, ""):
    problems.append("match: %s" % (ended,))
vexa.vexa_start_conversion(converter, folder.encode(), b"film")
if wait_for(3) != (3, 0, ""):
    problems.append("conversion: %s" % (ended,))
buffer = ctypes.create_string_buffer(4096)
vexa.vexa_final_file(converter, buffer, len(buffer))
output = buffer.value.decode()
if not os.path.getsize(output) > 0:
    problems.append("no output at %s" % output)
if vexa.vexa_progress(converter) != 1.0:
    problems.append("progress after success: %s" % vexa.vexa_progress(converter))
vexa.vexa_converter_free(converter)
if not fractions or fractions != sorted(fractions) or not all(0 <= f <= 1 for f in fractions):
    problems.append("progress calls: %s" % fractions)
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
