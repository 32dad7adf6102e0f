namespace Utils {}
