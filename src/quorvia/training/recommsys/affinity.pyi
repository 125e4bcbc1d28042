# Stub of the compiled module quorvia.training.recommsys.affinity, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

class TrainAffinityModel:
    """Train a Cornac recommender on a table of interactions, ask it for a user's top items and save it.

    :param model: Cornac model - the final model to train (models: https://cornac.readthedocs.io/en/stable/api_ref/models.html)
    :param item_user_df: DataFrame - interactions in the layout user id, product id, rating
    :param use_id_name: String - name of the user id column of item_user_df
    :param df_formate: String - layout code of the table, "UIR" by default (layouts: https://cornac.readthedocs.io/en/stable/api_ref/data.html)"""
    def __init__(self, model, item_user_df, use_id_name, df_formate='UIR') -> None: ...
    def run(self): ...
    def predict(self, user_idx, top_k=10): ...
    def save_model(self, filename): ...

class AffinityExperiment:
    """Wrapper around the Cornac experiment: compares several models on a ratio split of a table of interactions.

    :param models: List - Cornac models to compare (models: https://cornac.readthedocs.io/en/stable/api_ref/models.html)
    :param item_user_df: DataFrame - interactions in the layout user id, product id, rating
    :param metrics_list: List - Cornac metrics to report
    :param ratio_split: Float - share of the interactions held out for testing, from 0 to 1
    :param df_formate: String - layout code of the table, "UIR" by default (layouts: https://cornac.readthedocs.io/en/stable/api_ref/data.html)"""
    def __init__(self, models, item_user_df, metrics_list, ratio_split=0.2, df_formate='UIR') -> None: ...
    def run(self): ...
