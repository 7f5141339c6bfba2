# DES and card data encryption: the exports, their tests and benchmark.
