"""What the test source delivers."""

import numpy as np


def pattern(size):
    """The bytes of one test-source frame of `size` bytes: byte i is i % 251."""
    return (np.arange(size) % 251).astype(np.uint8)
