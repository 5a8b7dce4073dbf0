// placeholder, replaced by the fast convolution
