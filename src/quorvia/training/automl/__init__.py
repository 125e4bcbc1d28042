"""AutoML pipeline."""
