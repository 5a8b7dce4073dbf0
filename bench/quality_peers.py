#!/usr/bin/python3
"""The other packages' denoisers on the quality benchmark's scenes.

    quality_peers.py DIR

DIR holds, per scene, NAME.noisy.u16 (16-bit planes, channel after channel), NAME.clean.f32
(the truth) and NAME.bg.u8 (1 on the background pixels), listed in DIR/scenes.txt as
"NAME WIDTH HEIGHT CHANNELS INPUT_SIGMA TARGET". Each peer's strength is bisected (on a log
scale) until the background noise falls by TARGET; the output is written as NAME.PEER.u16 and a
line "PEER setting (time of one run)" appended to NAME.peers.txt, "PEER STRENGTH SIGMA" to
NAME.strengths.txt. A peer whose package is missing is left out with a note on stderr.

    quality_peers.py DIR --speed NAME WIDTH HEIGHT CHANNELS SCENE

times the fast peers (OpenCV's) on DIR/NAME.noisy.u16 at the strengths they were given on
SCENE, and writes "PEER SECONDS EXTRA_MB" lines (one run, the peak resident memory it added)
to DIR/NAME.speed.txt.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

try:
    import cv2
except ImportError:
    cv2 = None
try:
    import skimage.restoration as restoration
except ImportError:
    restoration = None
try:
    import tifffile
except ImportError:
    tifffile = None

GMIC = "/usr/bin/gmic"
# The peers' threads (OpenCV's and G'MIC's OpenMP ones), to compare at the engine's count.
THREADS = os.environ.get("ZELOR_PEER_THREADS")
if THREADS:
    os.environ["OMP_NUM_THREADS"] = THREADS
    if cv2 is not None:
        cv2.setNumThreads(int(THREADS))
MAGICK = "/usr/bin/convert"


def planes_to_hwc(planes):
    return np.moveaxis(planes, 0, -1) if planes.shape[0] > 1 else planes[0]


def hwc_to_planes(image, channels):
    image = np.asarray(image)
    if image.ndim == 2:
        image = image[None]
    else:
        image = np.moveaxis(image, -1, 0)
    return image.reshape(channels, image.shape[1], image.shape[2])


def to_u16(values):
    return np.clip(np.rint(values), 0, 65535).astype(np.uint16)


def per_channel(noisy, f):
    return np.stack([f(plane) for plane in noisy])


# Each peer: (name, available, strength range, run(noisy planes, sigma, strength) -> planes,
# setting text of a strength).
def peers():
    result = []
    if cv2 is not None:
        def bilateral(noisy, sigma, s):
            # Colour range 3 noise deviations; the spatial deviation is the strength.
            f = lambda p: cv2.bilateralFilter(p.astype(np.float32), -1, 3 * sigma, s)
            return per_channel(noisy, f)
        result.append(("opencv-bilateral", (0.3, 30.0), bilateral, lambda s, sg: f"sigmaColor {3*sg:.0f} sigmaSpace {s:.2f}"))

        def nlmeans(noisy, sigma, s):
            f = lambda p: cv2.fastNlMeansDenoising(p, h=[float(s)], templateWindowSize=7, searchWindowSize=21,
                                                   normType=cv2.NORM_L1)
            return per_channel(noisy, f)
        result.append(("opencv-fastNlMeans", (1.0, 20000.0), nlmeans, lambda s, sg: f"h {s:.0f} (L1, 7/21)"))
    if restoration is not None:
        def tv(noisy, sigma, s):
            f = lambda p: restoration.denoise_tv_chambolle(p / 65535.0, weight=s) * 65535.0
            return per_channel(noisy, f)
        result.append(("skimage-tv", (1e-4, 1.0), tv, lambda s, sg: f"weight {s:.4f}"))

        def nl(noisy, sigma, s):
            f = lambda p: restoration.denoise_nl_means(p / 65535.0, h=s * sigma / 65535.0, sigma=sigma / 65535.0,
                                                       patch_size=5, patch_distance=6, fast_mode=True) * 65535.0
            return per_channel(noisy, f)
        result.append(("skimage-nlmeans", (0.05, 5.0), nl, lambda s, sg: f"h {s:.3f} sigma (patch 5, distance 6)"))
    if tifffile is not None and os.path.exists(GMIC):
        def gmic(noisy, sigma, s):
            with tempfile.TemporaryDirectory() as d:
                src, dst = os.path.join(d, "in.tif"), os.path.join(d, "out.tif")
                tifffile.imwrite(src, planes_to_hwc(noisy))
                subprocess.run([GMIC, "-v", "-", src, "-div", "257", "-smooth", f"{s},0.7,0.3,0.6,1.1", "-mul", "257", "-cut", "0,65535",
                                "-o", dst + ",ushort"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                return hwc_to_planes(tifffile.imread(dst), noisy.shape[0])
        result.append(("gmic-smooth", (0.5, 500.0), gmic, lambda s, sg: f"amplitude {s:.2f} (0.7,0.3,0.6,1.1) on 8-bit scale"))

        def patchpca(noisy, sigma, s):
            with tempfile.TemporaryDirectory() as d:
                src, dst = os.path.join(d, "in.tif"), os.path.join(d, "out.tif")
                tifffile.imwrite(src, planes_to_hwc(noisy))
                subprocess.run([GMIC, "-v", "-", src, "-div", "257", "-denoise_patchpca", f"{s},7,11,5", "-mul", "257",
                                "-cut", "0,65535", "-o", dst + ",ushort"], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                return hwc_to_planes(tifffile.imread(dst), noisy.shape[0])
        result.append(("gmic-patchpca", (0.1, 100.0), patchpca, lambda s, sg: f"strength {s:.2f} (patch 7, lookup 11, sampling 5) on 8-bit scale"))
    if tifffile is not None and os.path.exists(MAGICK):
        def selective(noisy, sigma, s):
            with tempfile.TemporaryDirectory() as d:
                src, dst = os.path.join(d, "in.tif"), os.path.join(d, "out.tif")
                tifffile.imwrite(src, planes_to_hwc(noisy))
                threshold = 100.0 * 3 * sigma / 65535.0
                subprocess.run([MAGICK, src, "-selective-blur", f"0x{s}+{threshold}%", "-depth", "16", dst],
                               check=True)
                return hwc_to_planes(tifffile.imread(dst), noisy.shape[0])
        result.append(("magick-selective-blur", (0.3, 8.0), selective, lambda s, sg: f"0x{s:.2f}+3sigma"))
    return result


def main():
    work = sys.argv[1]
    available = peers()
    names = {p[0] for p in available}
    for wanted in ("opencv-bilateral", "opencv-fastNlMeans", "skimage-tv", "skimage-nlmeans", "gmic-smooth",
                   "gmic-patchpca", "magick-selective-blur"):
        if wanted not in names:
            print(f"quality_peers: {wanted} left out (its package is not installed)", file=sys.stderr)
    for line in open(os.path.join(work, "scenes.txt")):
        name, width, height, channels, input_sigma, target = line.split()
        target = float(target)
        width, height, channels, input_sigma = int(width), int(height), int(channels), float(input_sigma)
        base = os.path.join(work, name)
        noisy = np.fromfile(base + ".noisy.u16", dtype=np.uint16).reshape(channels, height, width)
        clean = np.fromfile(base + ".clean.f32", dtype=np.float32).reshape(channels, height, width).astype(np.float64)
        bg = np.fromfile(base + ".bg.u8", dtype=np.uint8).reshape(height, width).astype(bool)
        # The peers get the noise deviation the way a user would measure it: on the background.
        sigma = float(np.std((noisy.astype(np.float64) - clean)[:, bg]))

        def factor(out):
            return input_sigma / max(float(np.sqrt(np.mean(((out.astype(np.float64) - clean)[:, bg]) ** 2))), 1e-9)

        with open(base + ".peers.txt", "w") as index, open(base + ".strengths.txt", "w") as strengths:
            for peer, (low, high), run, describe in available:
                low, high = low, high
                start = time.time()
                best = None
                seconds = 0.0
                try:
                  # G'MIC's patch-PCA takes seconds a run: fewer steps (0.5 % off the target).
                  for _ in range(9 if peer == "gmic-patchpca" else 14):
                    mid = (low * high) ** 0.5
                    t0 = time.time()
                    out = to_u16(run(noisy, sigma, mid))
                    seconds = time.time() - t0
                    f = factor(out)
                    if best is None or abs(f - target) < abs(best[1] - target):
                        best = (mid, f, out)
                    if f < target:
                        low = mid
                    else:
                        high = mid
                except Exception as error:  # one failing peer leaves the others' rows
                    print(f"quality_peers: {name} {peer} failed: {error}", file=sys.stderr)
                    continue
                strength, f, out = best
                np.ascontiguousarray(out).tofile(base + f".{peer}.u16")
                index.write(f"{peer} {describe(strength, sigma)} ({seconds * 1000:.0f} ms a run)\n")
                strengths.write(f"{peer} {strength!r} {sigma!r}\n")
                print(f"quality_peers: {name} {peer}: factor {f:.3f} in {time.time() - start:.1f} s", file=sys.stderr)


def speed():
    work = sys.argv[1]
    name, width, height, channels, scene = sys.argv[3:8]
    width, height, channels = int(width), int(height), int(channels)
    noisy = np.fromfile(os.path.join(work, name + ".noisy.u16"), dtype=np.uint16).reshape(channels, height, width)
    given = {}
    for line in open(os.path.join(work, scene + ".strengths.txt")):
        peer, strength, sigma = line.split()
        given[peer] = (float(strength), float(sigma))
    with open(os.path.join(work, name + ".speed.txt"), "w") as out:
        for peer, _, run, _ in peers():
            if peer not in ("opencv-fastNlMeans", "opencv-bilateral") or peer not in given:
                continue
            strength, sigma = given[peer]
            # In a child of its own, whose peak resident memory starts again from what it holds.
            reader, writer = os.pipe()
            pid = os.fork()
            if pid == 0:
                os.close(reader)
                with open("/proc/self/clear_refs", "w") as clear:
                    clear.write("5")
                before = status_mb("VmRSS:")
                start = time.time()
                to_u16(run(noisy, sigma, strength))
                seconds = time.time() - start
                os.write(writer, f"{peer} {seconds:.3f} {status_mb('VmHWM:') - before:.1f}\n".encode())
                os._exit(0)
            os.close(writer)
            with os.fdopen(reader) as result:
                out.write(result.read())
            os.waitpid(pid, 0)


def status_mb(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1]) / 1024.0
    return 0.0

if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--speed":
        speed()
    else:
        main()
