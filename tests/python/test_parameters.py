import pytest
import zelor


def test_defaults_and_keywords():
    p = zelor.parameters()
    assert p.radius == pytest.approx(1.5)
    assert p.iterations == 1 and p.dark and p.bright and not p.image_masks
    q = zelor.parameters(p, radius=2.5, iterations=3, dark=False, midtones=0.25)
    assert (q.radius, q.iterations, q.dark, q.midtones) == (2.5, 3, False, 0.25)
    assert p.radius == pytest.approx(1.5), "the source is not changed"


@pytest.mark.parametrize(
    "fields, error, text",
    [
        ({"radius": 11}, ValueError, "radius=11: Floating-point value out of range."),
        ({"radius": 0.05}, ValueError, "radius=0.05: Floating-point value out of range."),
        ({"dark_amount": 1.5}, ValueError, "dark_amount=1.5: Floating-point value out of range."),
        ({"iterations": 7}, ValueError, "iterations=7: Integer value out of range."),
        ({"iterations": 1.5}, TypeError, "iterations: a whole number is expected"),
        ({"dark": 1}, TypeError, "dark: True or False is expected"),
        ({"radius": "2"}, TypeError, "radius: a number is expected"),
        ({"colour": 1}, TypeError, "no parameter named colour"),
    ],
)
def test_values_are_checked_as_the_command_line_checks_them(fields, error, text):
    with pytest.raises(error, match=text.replace(".", r"\.").replace("(", r"\(")):
        zelor.parameters(**fields)


def test_attribute_assignment_is_checked_too():
    p = zelor.parameters()
    with pytest.raises(ValueError):
        p.uniform_mask = 0.0
    assert p.uniform_mask == pytest.approx(0.8)
    p.uniform_mask = 0.5
    assert p.uniform_mask == 0.5


def test_file_written_as_the_command_line_writes_it(tmp_path, run_cli):
    ours, theirs = tmp_path / "ours.ZELOR-p", tmp_path / "theirs.ZELOR-p"
    zelor.parameters(radius=2.25, dark_threshold=0.125, image_masks=True).write(ours)
    run_cli("params", "--radius", "2.25", "--dark-threshold", "0.125", "--image-masks", "--write", theirs)
    assert ours.read_bytes() == theirs.read_bytes()
    assert len(ours.read_bytes()) == 324
    assert zelor.parameters(ours) == zelor.parameters(radius=2.25, dark_threshold=0.125, image_masks=True)


def test_bad_files_raise_our_messages(tmp_path):
    bad = tmp_path / "bad.ZELOR-p"
    bad.write_bytes(b"x" * 324)
    with pytest.raises(zelor.Error, match="Not a valid ZELOR parameters file"):
        zelor.parameters(bad)
    with pytest.raises(zelor.Error, match="Unable to open parameters file"):
        zelor.parameters(tmp_path / "none.ZELOR-p")


def test_parameters_pickle_as_their_file():
    import pickle
    p = zelor.parameters(radius=3.5, iterations=2, bright=False)
    assert pickle.loads(pickle.dumps(p)) == p
