"""Hexadecimal digits of pi, computed with integer arithmetic.

The Blowfish tables are the fractional hexadecimal digits of pi taken eight at a time. They are computed here
rather than copied, so that a mistyped table cannot agree with a mistyped table elsewhere.
"""

import threading

_lock = threading.Lock()
_cache = {}

# Extra hexadecimal digits carried through the series so that the truncation error of every term (at most one unit
# of the last place each, a few thousand terms) stays far below the digits that are kept.
_GUARD_DIGITS = 12


def _arctan_inverse(x, one):
    """arctan(1/x) as a fixed-point integer scaled by `one` (Gregory's series)."""
    term = one // x
    total = term
    x_squared = x * x
    n = 1
    while term:
        term //= x_squared
        step = term // (2 * n + 1)
        total = total - step if n & 1 else total + step
        n += 1
    return total


def pi_hex_fraction(count):
    """The first `count` hexadecimal digits of pi after the point, as a lower-case text."""
    if count < 0:
        raise ValueError("digit count must not be negative")
    with _lock:
        cached = _cache.get("digits", "")
        if len(cached) >= count:
            return cached[:count]
        one = 1 << (4 * (count + _GUARD_DIGITS))
        # Machin: pi = 16 arctan(1/5) - 4 arctan(1/239)
        pi = 16 * _arctan_inverse(5, one) - 4 * _arctan_inverse(239, one)
        fraction = (pi - 3 * one) >> (4 * _GUARD_DIGITS)
        digits = format(fraction, "x").rjust(count, "0")
        _cache["digits"] = digits
        return digits


def pi_words(count):
    """The first `count` 32-bit words of the fractional hexadecimal digits of pi."""
    digits = pi_hex_fraction(8 * count)
    return [int(digits[8 * i:8 * i + 8], 16) for i in range(count)]
