# Stub of the compiled module quorvia.validations.routines.linear_review, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

const_target_correlation: str

const_smaller_better: str

def print_report(self): ...

def markdown_report(self): ...

def linear_review(self): ...
