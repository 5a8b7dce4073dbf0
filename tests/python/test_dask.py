import numpy as np
import pytest
import tifffile

import zelor
from conftest import star_field

dask_array = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
import zelor.dask  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


@pytest.mark.parametrize(
    "image, chunks, keywords",
    [
        (star_field((90, 110), dtype=np.uint16), (40, 50), {}),
        (star_field((90, 110), dtype=np.uint16), (40, 50), {"border": "mirror", "iterations": 2, "radius": 2.5}),
        (star_field((90, 110, 3), dtype=np.uint16), (30, 45, 3), {"border": "missing", "dark": False}),
        (star_field((90, 110), dtype=np.float32) * np.float32(1e-17), (32, 64), {"border": "missing"}),
        (np.moveaxis(star_field((90, 110, 3), dtype=np.float32), 2, 0), (3, 50, 40), {"radius": 3, "order": 2}),
        (star_field((60, 70), dtype=np.uint8), (25, 25), {"border": "zero"}),
    ],
)
def test_chunked_result_equals_the_whole_image_result(client, image, chunks, keywords):
    if image.dtype == np.float32:
        image[5:9, 10:30] = np.nan
    chunked = zelor.dask.denoise(dask_array.from_array(image, chunks=chunks), **keywords)
    assert chunked.chunks == dask_array.from_array(image, chunks=chunks).chunks or chunked.shape == image.shape
    np.testing.assert_array_equal(chunked.compute(), zelor.denoise(image, **keywords))


def test_whole_image_quantities_are_refused_for_now():
    image = dask_array.zeros((40, 40), dtype=np.uint16, chunks=20)
    with pytest.raises(NotImplementedError):
        zelor.dask.denoise(image, auto=True)
    with pytest.raises(NotImplementedError):
        zelor.dask.denoise(image, image_masks=True)


def test_batch_over_the_cluster_equals_the_command_line_file_by_file(client, tmp_path, run_cli):
    paths = []
    for seed in range(3):
        path = tmp_path / f"frame{seed}.tif"
        tifffile.imwrite(path, star_field((50, 60), seed=seed))
        paths.append(path)
    broken = tmp_path / "broken.tif"
    broken.write_bytes(b"II*\x00garbage")
    results = zelor.dask.denoise_files([*paths, broken], tmp_path / "out", client=client, format="tiff",
                                       auto=True, strength=3)
    assert [error is None for _, _, error in results] == [True, True, True, False]
    for path, (source, output, _) in zip(paths, results):
        expected = tmp_path / ("cli-" + path.name)
        run_cli("denoise", path, "-o", expected, "--auto", "--strength", "3")
        np.testing.assert_array_equal(tifffile.imread(output), tifffile.imread(expected))
    assert results[3][2]


def test_mapped_files_are_read_and_written_chunk_by_chunk(client, tmp_path):
    from astropy.io import fits
    image = star_field((80, 96), dtype=np.float32)
    image[:, :5] = np.nan
    np.save(tmp_path / "in.npy", image)
    fits.PrimaryHDU(image).writeto(tmp_path / "in.fits")
    whole = zelor.denoise(image, border="missing", radius=2)

    source = zelor.dask.open_npy(tmp_path / "in.npy", chunks=(40, 48))
    target = zelor.dask.create_npy(tmp_path / "out.npy", source.shape)
    dask_array.store(zelor.dask.denoise(source, border="missing", radius=2), target, lock=False)
    np.testing.assert_array_equal(np.load(tmp_path / "out.npy"), whole)

    source = zelor.dask.open_fits(tmp_path / "in.fits", chunks=(40, 48))
    target = zelor.dask.create_fits(tmp_path / "out.fits", source.shape, fits.getheader(tmp_path / "in.fits"))
    dask_array.store(zelor.dask.denoise(source, border="missing", radius=2), target, lock=False)
    np.testing.assert_array_equal(fits.getdata(tmp_path / "out.fits"), whole)


@pytest.mark.parametrize(
    "image, chunks, keywords",
    [
        (star_field((70, 90, 3), dtype=np.uint16), (30, 40, 3), {"border": "mirror", "iterations": 2}),
        (np.moveaxis(star_field((70, 90, 3), dtype=np.float32), 2, 0), (3, 25, 90), {"radius": 3}),
        (star_field((70, 90), dtype=np.uint8), (70, 35), {"border": "zero"}),
        (star_field((70, 90), dtype=np.float64), (20, 90), {"border": "missing"}),
    ],
)
def test_mapped_files_of_every_layout_give_the_whole_image_result(client, tmp_path, image, chunks, keywords):
    # Each chunk reads itself and its margins straight from the file, row run by row run.
    np.save(tmp_path / "in.npy", image)
    source = zelor.dask.open_npy(tmp_path / "in.npy", chunks=chunks)
    np.testing.assert_array_equal(source[3:50, 7:61].compute(), image[3:50, 7:61])
    target = zelor.dask.create_npy(tmp_path / "out.npy", source.shape, dtype=image.dtype)
    dask_array.store(zelor.dask.denoise(source, **keywords), target, lock=False)
    np.testing.assert_array_equal(np.load(tmp_path / "out.npy"), zelor.denoise(image, **keywords))
