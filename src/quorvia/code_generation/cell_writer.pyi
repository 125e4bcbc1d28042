# Stub of the compiled module quorvia.code_generation.cell_writer, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

def make_cell_code(code, print_function):
    """
        This function is to generate a new cell or print the code based on the text that is passed to the function
        :param code: str - String that contains the function definition
        :param print_function: boolean - True to print the function instead of generating the cell
        """
    ...

def generate_find_columns_type(print_function=False): ...

def generate_numericals_summary(print_function=False): ...

def generate_categoricals_summary(print_function=False): ...

def generate_skew_kurtosis_summary(print_function=False): ...

def generate_pearson_correlation_filter(print_function=False): ...

def generate_chi_square_filter(print_function=False): ...

def generate_p_val_filter(print_function=False): ...

def generate_vif_filter(print_function=False): ...

def generate_standardize_encoder(print_function=False): ...

def generate_onehot_encoder(print_function=False): ...

def generate_robust_encoder(print_function=False): ...

def generate_gini_index(print_function=False): ...

def generate_find_classification_model(model_type, print_function=False):
    """
        This function is used to get the best classification models.
        :param model_type: str (xgboost, random_forest, logistic_regression)
        """
    ...

def generate_find_regression_model(model_type, print_function=False):
    """
        This function is used to get the best regression models.
        :param model_type: str (xgboost, random_forest, linear_regression)
        """
    ...

def show_function_list():
    """
        This functions prints the list of all code generation functions that are available in Quorvia
        """
    ...
