"""Helpers of the test suite: case generators, oracles and models."""
