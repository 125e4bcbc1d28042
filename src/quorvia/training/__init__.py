"""Model training: AutoML pipeline and collaborative-filtering recommenders."""
