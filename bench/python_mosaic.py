#!/usr/bin/env python3
"""A mosaic larger than a worker's memory, denoised on a Dask LocalCluster chunk by chunk.

Writes a SIZE x SIZE float32 sky (noise, stars, a NaN border) as a .npy or FITS file, opens it
with zelor.dask, filters it with zelor.dask.denoise into another such file, and prints the time
per sample and worker (wall time x workers / samples) against zelor.denoise of one in-memory
piece of a chunk's shape with the same engine threads, and the peak resident memory of every
process (the client and each worker).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_mosaic.py [--size 30000] [--workers 4]
        [--format npy|fits] [--chunks strips|squares] [--tasks 2]
"""

import argparse
import os
import resource
import tempfile
import time

import numpy as np


def peak_megabytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def write_sky(target, size, rows_per_step=256):
    # Written block by block through the file, not a memory map: the client keeps only a block.
    rng = np.random.default_rng(7)
    for top in range(0, size, rows_per_step):
        rows = min(rows_per_step, size - top)
        block = rng.normal(1000.0, 12.0, (rows, size)).astype(np.float32)
        for _ in range(rows * size // 200000):
            y, x = rng.integers(2, rows - 2), rng.integers(2, size - 2)
            block[y - 1:y + 2, x - 1:x + 2] += np.float32(rng.uniform(50, 5000))
        block[:, :16] = np.nan
        target[top:top + rows, :] = block


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=30000)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--chunk", type=int, default=3000, help="a chunk holds CHUNK x CHUNK samples")
    # Strips of whole rows: each chunk is one run of the file, read and written in one call.
    parser.add_argument("--chunks", choices=("strips", "squares"), default="strips")
    parser.add_argument("--dir", default=tempfile.gettempdir())
    parser.add_argument("--format", choices=("npy", "fits"), default="npy")
    # Two tasks per worker: one reads or writes its chunk while the other's runs the engine
    # (the engine runs one image at a time in a process).
    parser.add_argument("--tasks", type=int, default=2, help="tasks at a time per worker")
    args = parser.parse_args()

    # A chunk's arrays are larger than glibc's largest mapping threshold (32 MB): without this
    # every array of every chunk is a fresh mapping whose pages fault in again. The workers
    # inherit the setting; freed arrays stay in their heaps for the next chunk.
    for name in ("MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_"):
        os.environ.setdefault(name, str(1 << 30))

    import dask
    import dask.array as da
    from distributed import Client, LocalCluster

    import zelor
    import zelor.dask

    keywords = dict(radius=2.0, order=2.0, dark_threshold=0.01, bright_threshold=0.01, border="missing")
    # The cluster first, so that no worker starts with the pages of the mosaic the client writes.
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.tasks, processes=True,
                           memory_limit=0, dashboard_address=None)
    client = Client(cluster)
    source = os.path.join(args.dir, "zelor-mosaic-in." + args.format)
    target = os.path.join(args.dir, "zelor-mosaic-out." + args.format)
    create, open_mapped = {"npy": (zelor.dask.create_npy, zelor.dask.open_npy),
                           "fits": (zelor.dask.create_fits, zelor.dask.open_fits)}[args.format]
    start = time.perf_counter()
    write_sky(create(source, (args.size, args.size)), args.size)
    print(f"mosaic {args.size} x {args.size} float32 {args.format} ({args.size ** 2 * 4 / 1e9:.2f} GB) written in "
          f"{time.perf_counter() - start:.1f} s")

    threads = max(1, (os.cpu_count() or 1) // args.workers)
    if args.chunks == "strips":
        chunks = (max(1, args.chunk * args.chunk // args.size), args.size)
    else:
        chunks = (args.chunk, args.chunk)
    mapped = open_mapped(source, chunks=chunks)
    piece = mapped[:chunks[0], :chunks[1]].compute()
    zelor.denoise(piece, threads=threads, **keywords)
    start = time.perf_counter()
    zelor.denoise(piece, threads=threads, **keywords)
    in_memory = (time.perf_counter() - start) / piece.size
    del piece

    start = time.perf_counter()
    clean = zelor.dask.denoise(mapped, threads=threads, **keywords)   # the pass for the full scale
    scale_pass = time.perf_counter() - start
    start = time.perf_counter()
    da.store(clean, create(target, mapped.shape), lock=False)
    seconds = time.perf_counter() - start
    chunked = seconds / mapped.size * args.workers
    workers = client.run(peak_megabytes)
    print(f"chunked in {chunks[0]} x {chunks[1]}: {seconds:.1f} s for {mapped.size / 1e6:.0f} M samples on {args.workers} workers x "
          f"{threads} engine threads, {args.tasks} tasks at a time; per sample and worker {chunked * 1e9:.2f} ns against {in_memory * 1e9:.2f} ns "
          f"in memory ({chunked / in_memory:.2f}x); with the pass for the full scale ({scale_pass:.1f} s) "
          f"{(seconds + scale_pass) / mapped.size * args.workers * 1e9:.2f} ns "
          f"({(seconds + scale_pass) / mapped.size * args.workers / in_memory:.2f}x)")
    print("peak resident memory: client %.0f MB, workers %s MB" %
          (peak_megabytes(), ", ".join("%.0f" % v for v in workers.values())))
    client.close()
    cluster.close()
    os.remove(source)
    os.remove(target)


if __name__ == "__main__":
    main()
