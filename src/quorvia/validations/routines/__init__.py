"""The routine object and the model validation reports."""
from quorvia.validations.routines.routine_core import BaseRoutine, ValidationRoutine

__all__ = ["BaseRoutine", "ValidationRoutine"]
