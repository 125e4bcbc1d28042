"""quorvia: model validation, diagnostics and notebook code generation for tabular models."""
