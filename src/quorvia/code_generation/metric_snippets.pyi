# Stub of the compiled module quorvia.code_generation.metric_snippets, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

def gini_index(actual, predicted_probability): ...
