# Stub of the compiled module quorvia.validations.routines.logistic_review, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

const_close_to_one: str

def print_report(self): ...

def markdown_report(self): ...

def logistic_review(self): ...
