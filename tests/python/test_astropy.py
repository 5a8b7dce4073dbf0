import numpy as np
import pytest
import zelor
from astropy import units as u
from astropy.nddata import CCDData, NDData

from conftest import star_field


@pytest.mark.parametrize("kind", [NDData, CCDData])
def test_nddata_keeps_unit_meta_and_mask(kind):
    data = star_field((40, 50), dtype=np.float32)
    mask = np.zeros(data.shape, dtype=bool)
    mask[5:9, 5:9] = True
    source = kind(data, unit=u.electron, mask=mask, meta={"OBJECT": "M 31"})
    result = zelor.denoise(source, auto=True)
    assert type(result) is kind
    assert result.unit == u.electron and result.meta["OBJECT"] == "M 31"
    assert result.mask[5:9, 5:9].all() and not result.mask[20:, 20:].any()
    assert np.isnan(result.data[5:9, 5:9]).all()
    # The masked samples were left out: the same as the array with NaN there.
    holed = data.copy()
    holed[mask] = np.nan
    np.testing.assert_array_equal(result.data, zelor.denoise(holed, auto=True, origin="lower"))
