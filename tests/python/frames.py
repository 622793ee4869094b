"""What the test source delivers."""

import numpy as np
import pytest

import pyLentaraSDK as sdk


def pattern(size):
    """The bytes of one test-source frame of `size` bytes: byte i is i % 251."""
    return (np.arange(size) % 251).astype(np.uint8)


def drain(camera, fmt):
    """Takes the frames a stalled camera left in the appsink."""
    for _ in range(10):
        if sdk.LxGetImage(camera, 50, fmt)[0] == sdk.LX_TIMEOUT:
            return
    pytest.fail("the test source did not stall")
